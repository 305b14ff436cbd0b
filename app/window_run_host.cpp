#include "app/window_run_host.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QStringList>

#include "app/qt_bytes.h"
#include "app/row_summary.h"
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
    show_problem_summary();
    if (busy_hook_) busy_hook_();
}

QString WindowRunHost::run_summary_text() const {
    QStringList parts;
    // The rows' own size kind, whatever the View menu says by now.
    const QString size = counted_size_text(grid_);
    if (!size.isEmpty()) parts << size;
    const analysis::RowProblems problems = row_problems(grid_, analysis::kTotalsRow);
    if (problems.count > 0) parts << problems_count_text(problems.count);
    return parts.join(QStringLiteral(" \u00b7 "));
}

void WindowRunHost::show_problem_summary() {
    QLabel* label = ui_.Run_Summary_Label;
    const QString text = run_summary_text();
    if (text.isEmpty()) {
        label->hide();
        label->setToolTip(QString());
        return;
    }
    label->setText(text);
    label->setToolTip(problems_text(row_problems(grid_, analysis::kTotalsRow)));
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
