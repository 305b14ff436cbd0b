#include "app/window_run_host.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

#include "app/qt_bytes.h"
#include "app/row_summary.h"
#include "platform/path.h"
#include "ui_main_form.h"

namespace app {

WindowRunHost::WindowRunHost(QWidget& window, Ui::TMainForm1& ui, const analysis::ResultGrid& grid,
                             const analysis::UsageAnalysis& analysis)
    : window_(window), ui_(ui), grid_(grid), analysis_(analysis) {}

// The form's check box shows the flag, as the window's own stop control;
// nothing reads it back.
void WindowRunHost::set_stop_flag(bool on) {
    stop_ = on;
    ui_.Stop_Everything_CheckBox->setChecked(on);
}

void WindowRunHost::note_file(std::string_view dir, std::string_view name, std::int64_t) {
    last_file_.assign(dir).append(name);
}

// The label is drawn at the next dispatch: a note is wanted for that one
// only, and for the run's first file, so that a short run names one too.
bool WindowRunHost::note_wanted() {
    if (last_file_.empty()) return true;
    return std::chrono::steady_clock::now() - last_dispatch_ >= pump_interval_;
}

void WindowRunHost::pump() {
    if (pump_hook_) pump_hook_(++pumps_);
    const auto now = std::chrono::steady_clock::now();
    const auto gap = now - last_dispatch_;
    if (gap < pump_interval_) return;
    if (gap > longest_gap_) longest_gap_ = gap;
    dispatch();
    last_dispatch_ = std::chrono::steady_clock::now();
}

void WindowRunHost::dispatch() {
    QLabel* label = ui_.Current_File_Label;
    // Only a count names files; a sort's pump leaves the label as it is.
    if (label->isVisible() && analysis_.run_in_progress()) {
        const QString path = display_text(last_file_);
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideLeft, label->width() - 4));
    }
    ui_.Dir_Name_Size_StringGrid->sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The run starts here: it counts the directory chosen now, whatever is
// chosen while it counts.
void WindowRunHost::enter_busy() {
    counted_root_ = ui_.DirectoryListBox1->directory();
    counted_disk_usage_ = analysis_.options().disk_usage;  // the run copies its options next
    // The run copies its options as it starts, before any pump.
    started_ = std::chrono::steady_clock::now();
    last_count_ = CountFacts{};
    last_count_.disk_usage = analysis_.options().disk_usage;
    last_count_.hard_links_once = analysis_.options().hard_links_once;
    window_.setCursor(Qt::WaitCursor);
    ui_.Update_Dir_Info_Button->setEnabled(false);
    ui_.Stop_Button->setEnabled(true);
    longest_gap_ = std::chrono::nanoseconds(0);
    last_dispatch_ = std::chrono::steady_clock::now();
    if (busy_hook_) busy_hook_();
}

void WindowRunHost::show_progress() {
    last_file_.clear();
    ui_.Run_Summary_Label->hide();
    ui_.Current_File_Label->setText(QString());
    ui_.Current_File_Label->show();
}

void WindowRunHost::leave_busy() {
    window_.unsetCursor();
    ui_.Update_Dir_Info_Button->setEnabled(true);
    ui_.Stop_Button->setEnabled(false);
    ui_.Current_File_Label->hide();  // its text stays
    last_count_.at = std::chrono::system_clock::now();
    last_count_.took = std::chrono::steady_clock::now() - started_;
    last_count_.stopped = stop_;
    shown_root_ = counted_root_;
    from_kept_ = false;
    show_problem_summary();
    if (busy_hook_) busy_hook_();
}

void WindowRunHost::show_kept(const std::string& directory) {
    shown_root_ = directory;
    from_kept_ = true;
    show_problem_summary();
}

void WindowRunHost::show_scan(const QString& heading) {
    scan_ = true;
    scan_heading_ = heading;
    show_problem_summary();
}

void WindowRunHost::end_scan() {
    scan_ = false;
    scan_heading_.clear();
}

namespace {

// The time of day, and the day too when it is not today.
QString time_text(std::chrono::system_clock::time_point at) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    if (when.date() == QDate::currentDate()) return when.toString(QStringLiteral("HH:mm:ss"));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString duration_text(std::chrono::steady_clock::duration took) {
    const double s = std::chrono::duration<double>(took).count();
    if (s < 1) return QString::number(s, 'f', 2) + QStringLiteral(" s");  // a warm count takes a few hundredths
    if (s < 10) return QString::number(s, 'f', 1) + QStringLiteral(" s");
    const auto whole = static_cast<long long>(s + 0.5);
    if (whole < 60) return QString::number(whole) + QStringLiteral(" s");
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
}

const QString kSummarySeparator = QStringLiteral(" \u00b7 ");

QString summary_text(const QString& root, const WindowRunHost::CountFacts& count, bool from_kept,
                     const QString& details) {
    QString text;
    if (from_kept) text = QStringLiteral("From the count of %1 at %2").arg(root, time_text(count.at));
    else if (count.stopped)
        text = QStringLiteral("Stopped at %1 after %2").arg(time_text(count.at), duration_text(count.took));
    else text = QStringLiteral("Counted at %1 in %2").arg(time_text(count.at), duration_text(count.took));
    if (!details.isEmpty()) text += kSummarySeparator + details;
    return text;
}

}  // namespace

// The size the rows were counted with and the places they could not read.
QString WindowRunHost::summary_details() const {
    QStringList parts;
    // The rows' own size kind, whatever the View menu says by now.
    const QString size = counted_size_text(grid_);
    if (!size.isEmpty()) parts << size;
    const analysis::RowProblems problems = row_problems(grid_, analysis::kTotalsRow);
    if (problems.count > 0) parts << problems_count_text(problems.count);
    return parts.join(kSummarySeparator);
}

QString WindowRunHost::run_summary_text() const {
    const QString details = summary_details();
    if (scan_) {
        QString text = scan_heading_;
        if (!details.isEmpty()) text += kSummarySeparator + details;
        return text;
    }
    if (last_count_.at == std::chrono::system_clock::time_point{}) return details;  // no run yet
    return summary_text(display_text(platform::with_trailing_slash(counted_root_)), last_count_, from_kept_, details);
}

void WindowRunHost::show_problem_summary() {
    QLabel* label = ui_.Run_Summary_Label;
    const QString text = run_summary_text();
    if (text.isEmpty()) {
        label->hide();
        label->setToolTip(QString());
        return;
    }
    // A long root gives way in its middle, so that the time and the problems stay in sight.
    QString shown = text;
    const QFontMetrics metrics = label->fontMetrics();
    const int room = label->width() - 4;
    if (scan_) shown = metrics.elidedText(text, Qt::ElideRight, room);
    else if (from_kept_ && metrics.horizontalAdvance(text) > room) {
        const QString details = summary_details();
        const int rest = metrics.horizontalAdvance(summary_text(QString(), last_count_, true, details));
        const QString root = display_text(platform::with_trailing_slash(counted_root_));
        shown = summary_text(metrics.elidedText(root, Qt::ElideMiddle, std::max(0, room - rest)), last_count_, true,
                             details);
    }
    label->setText(shown);
    const QString details = problems_text(row_problems(grid_, analysis::kTotalsRow));
    label->setToolTip(details.isEmpty() ? text : text + QLatin1Char('\n') + details);
    label->show();
}

std::string WindowRunHost::root_directory() { return counted_root_; }

analysis::SortChoice WindowRunHost::current_sort_choice() const {
    return analysis::SortChoice{ui_.Sort_By_Dir_Name_RadioButton->isChecked(),
                                ui_.Sort_By_Dir_Size_RadioButton->isChecked(),
                                ui_.Sort_By_Num_Files_RadioButton->isChecked(),
                                ui_.Sort_Ascending_RadioButton->isChecked()};
}

}  // namespace app
