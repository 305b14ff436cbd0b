#include "app/main_form.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QSessionManager>
#include <QShowEvent>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "app/application.h"
#include "app/grid_navigation.h"
#include "app/info_box.h"
#include "app/outside_destroy_watch.h"
#include "app/qt_bytes.h"
#include "app/window_frame.h"
#include "app/window_placement.h"
#include "help/about_box.h"
#include "help/text_file_viewer.h"
#include "platform/settings_path.h"
#include "platform/show_state.h"
#include "platform/volumes.h"
#include "ui_main_form.h"

// Q_INIT_RESOURCE names a global function, so it is called outside the namespace.
static void init_resources() { Q_INIT_RESOURCE(app_resources); }  // they live in a static library

namespace app {

namespace {
const QString kProductTitle = QStringLiteral("Larchfield v1.0");
constexpr const char* kChangeDirectoryRequest = "change directory";
}  // namespace


TMainForm1::TMainForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TMainForm1>()) {
    init_resources();
    ui_->setupUi(this);
    // Sizable, with a minimize box but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/larchfield.svg")));
    ui_->DriveComboBox1->set_dir_list(ui_->DirectoryListBox1);
    ui_->DirectoryListBox1->set_dir_label(ui_->Current_Drive_Dir_Label);
    ui_->Dir_Name_Size_StringGrid->set_grid(&grid_);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TMainForm1::commit_data);
    TStringGrid* grid = ui_->Dir_Name_Size_StringGrid;
    connect(grid, &TStringGrid::row_opened, this, &TMainForm1::Dir_Name_Size_StringGridRowOpened);
    connect(grid, &TStringGrid::up_requested, this, &TMainForm1::Dir_Name_Size_StringGridUpRequested);
    connect(grid, &TStringGrid::row_menu_requested, this, &TMainForm1::Dir_Name_Size_StringGridMenuRequested);
    add_shortcuts();
    destroy_watch_ = std::make_unique<OutsideDestroyWatch>(*this, [this] { window_destroyed_from_outside(); });
}

// Keys for the frequent actions; the tool tips and the menu show them.
void TMainForm1::add_shortcuts() {
    auto add = [](QAbstractButton* button, const QKeySequence& keys) {
        button->setShortcut(keys);
        button->setToolTip(button->toolTip() + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                           QStringLiteral(")"));
    };
    add(ui_->Update_Dir_Info_Button, QKeySequence(Qt::Key_F5));
    add(ui_->Stop_Button, QKeySequence(Qt::Key_Escape));  // the button is enabled only during a run
    ui_->ExitOption->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TMainForm1::~TMainForm1() = default;

// ---- handlers -------------------------------------------------------------

void TMainForm1::run_handler(const char* request, std::function<void()> body) {
    if (analysis_.sort_in_progress()) {
        hold_back(request, std::move(body), false);  // runs once
        return;
    }
    ++handler_depth_;
    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    --handler_depth_;
    after_outermost_handler();
    // Reported here, at the slot's boundary: Qt defines nothing for an
    // exception that leaves a slot.
    if (failure) run_reporting_errors([&failure] { std::rethrow_exception(failure); });
}

void TMainForm1::hold_back(const char* request, std::function<void()> body, bool latest_wins) {
    for (auto& held : held_back_)
        if (held.first == request) {
            if (latest_wins) held.second = std::move(body);
            return;
        }
    held_back_.emplace_back(request, std::move(body));
}

void TMainForm1::after_outermost_handler() {
    ui_->Dir_Name_Size_StringGrid->sync();
    if (handler_depth_ > 0) return;
    if (close_pending_) held_back_.clear();  // the program is ending: nothing more starts
    // From the event loop, not from inside the handler that just ended.
    if (!held_back_.empty()) QTimer::singleShot(0, this, &TMainForm1::run_held_back);
    if (close_pending_) {
        close_pending_ = false;
        QTimer::singleShot(0, this, [this] {
            finishing_close_ = true;
            close();
        });
    }
}

void TMainForm1::run_held_back() {
    while (!held_back_.empty() && handler_depth_ == 0 && !analysis_.sort_in_progress()) {
        auto held = std::move(held_back_.front());
        held_back_.erase(held_back_.begin());
        run_handler(held.first.c_str(), std::move(held.second));
    }
}

void TMainForm1::Update_Dir_Info_ButtonClick() {
    run_handler("run", [this] { analysis::run_usage_report(analysis_); });
}

void TMainForm1::Stop_ButtonClick() { set_stop_flag(true); }

void TMainForm1::Exit_ButtonClick() { close(); }
void TMainForm1::ExitOptionClick() { close(); }

void TMainForm1::View_Readme_file_OptionClick() {
    run_handler("readme", [] { help::View_Readme_File(show_information_box); });
}

void TMainForm1::View_Shareware_Catalog_OptionClick() {
    run_handler("catalog", [this] {
        help::View_Catalog_File(about_ ? about_->ProductName()->text() : kProductTitle, show_information_box);
    });
}

void TMainForm1::set_about_box(help::TAboutBox* about) {
    about_ = about;
    if (about_) about_->set_placement(centre_with_border_only);
}

void TMainForm1::AboutOptionClick() {
    run_handler("about", [this] {
        if (about_) exec_giving_focus_back(*about_);
    });
}

void TMainForm1::sort_by_key(bool checked, const char* request, int column, bool numeric) {
    if (!checked) return;
    run_handler(request, [this, column, numeric] {
        analysis::Sort_Grid_Column(analysis_, column, ui_->Sort_Ascending_RadioButton->isChecked(), numeric);
    });
}

void TMainForm1::Sort_By_Dir_Name_RadioButtonClick(bool checked) { sort_by_key(checked, "sort name", 0, false); }
void TMainForm1::Sort_By_Dir_Size_RadioButtonClick(bool checked) { sort_by_key(checked, "sort size", 1, true); }
void TMainForm1::Sort_By_Num_Files_RadioButtonClick(bool checked) { sort_by_key(checked, "sort files", 2, true); }

void TMainForm1::sort_by_order(bool checked, const char* request) {
    if (!checked) return;
    run_handler(request, [this] { analysis::Sort_Current_Choice(analysis_); });
}

void TMainForm1::Sort_Ascending_RadioButtonClick(bool checked) { sort_by_order(checked, "sort ascending"); }
void TMainForm1::Sort_Descending_RadioButtonClick(bool checked) { sort_by_order(checked, "sort descending"); }

// ---- going into directories from the grid ----------------------------------

std::string TMainForm1::grid_root() const { return grid_root_.empty() ? directory() : grid_root_; }

void TMainForm1::change_directory_and_run(const std::string& directory) {
    auto body = [this, directory] {
        ui_->DirectoryListBox1->set_directory(directory);  // "Invalid filename", and stays, when it is gone
        // A new listing starts at its top, wherever the old one was scrolled to.
        ui_->Dir_Name_Size_StringGrid->set_current_cell(0, analysis::ResultGrid::FixedRows);
        analysis::run_usage_report(analysis_);
    };
    if (analysis_.run_in_progress() || analysis_.sort_in_progress()) {
        hold_back(kChangeDirectoryRequest, std::move(body), true);
        return;
    }
    run_handler(kChangeDirectoryRequest, std::move(body));
}

void TMainForm1::go_up_and_run() {
    const std::string root = grid_root();
    const std::string above = directory_above(root, platform::volume_holding(root, ui_->DriveComboBox1->volumes()));
    if (!above.empty()) change_directory_and_run(above);
}

void TMainForm1::open_start_directory(const std::string& path) {
    QTimer::singleShot(0, this, [this, path] {
        run_reporting_errors([&] {
            if (path.empty()) throw std::runtime_error("Invalid filename");
            change_directory_and_run(path);
        });
    });
}

void TMainForm1::Dir_Name_Size_StringGridRowOpened(int row) {
    run_reporting_errors([&] {
        switch (row_kind(grid_, row)) {
        case RowKind::None: break;
        case RowKind::Parent: go_up_and_run(); break;
        case RowKind::Subdirectory: change_directory_and_run(row_directory(grid_, row, grid_root())); break;
        }
    });
}

void TMainForm1::Dir_Name_Size_StringGridUpRequested() {
    run_reporting_errors([&] { go_up_and_run(); });
}

void TMainForm1::Dir_Name_Size_StringGridMenuRequested(int row, const QPoint& global_pos) {
    run_reporting_errors([&] {
        const std::string directory = row_directory(grid_, row, grid_root());
        if (directory.empty()) return;
        QMenu menu(this);
        QAction* open_folder = menu.addAction(QStringLiteral("Open Folder"));
        QAction* copy_path = menu.addAction(QStringLiteral("Copy Path"));
        const QAction* chosen = menu.exec(global_pos);
        if (chosen == open_folder)
            help::View_Text_File(directory, show_information_box);  // xdg-open hands a folder to the file manager
        else if (chosen == copy_path) QGuiApplication::clipboard()->setText(display_text(directory));
    });
}

// ---- showing, activation, closing -----------------------------------------

void TMainForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || shown_once_) return;
    shown_once_ = true;
    FormShow();
    // Without a window manager the window may never be told it is active;
    // it is, as far as the user can see, once it is shown.
    FormActivate();
    // Nor is it given the keyboard: keys would go nowhere until a click.
    if (!isMinimized()) activateWindow();
}

void TMainForm1::FormShow() {
    try {
        load_settings();
        Set_Product_Texts();
        Apply_Startup_Show_State();
    } catch (const std::exception& e) {
        // The window comes up all the same; the report follows once it is there.
        const QString message = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [message] { show_error_report(message); });
    }
}

void TMainForm1::Set_Product_Texts() {
    // Not Qt's application display name: the X11 backend would append it to
    // every window title.
    set_application_title(kProductTitle);
    setWindowIconText(kProductTitle);  // shown under the icon when minimized
    setWindowTitle(kProductTitle);
    if (about_) about_->set_product_texts();
}

void TMainForm1::Apply_Startup_Show_State() {
    switch (platform::startup_show_state()) {
    case platform::ShowState::Normal: break;
    case platform::ShowState::Minimized: setWindowState(windowState() | Qt::WindowMinimized); break;
    case platform::ShowState::Maximized: setWindowState(windowState() | Qt::WindowMaximized); break;
    }
}

void TMainForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    // There is no maximize box, but window managers that tie it to resizing
    // (openbox) offer one anyway: the window takes its size back.
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && isMaximized())
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
}

void TMainForm1::window_destroyed_from_outside() {
    native_window_gone_ = true;
    // Ends as a close does: saved, and gone once a run under way is over.
    close();
    // A save that failed would keep the window open, but there is none to keep.
    if (isVisible() && !close_pending_) QCoreApplication::quit();
}

void TMainForm1::FormActivate() {
    analysis::write_column_titles(grid_);
    ui_->Dir_Name_Size_StringGrid->sync();
}

void TMainForm1::closeEvent(QCloseEvent* event) {
    if (finishing_close_) {
        finishing_close_ = false;
        run_reporting_errors([this] { FormClose(); });
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (handler_depth_ > 0) {
        // A run or sort is under way: it goes on to its end, then the
        // program ends.
        close_pending_ = true;
        event->ignore();
        return;
    }
    run_reporting_errors([this] { FormClose(); });
    event->accept();
}

bool TMainForm1::FormCloseQuery() {
    return run_reporting_errors([this] { save_settings(); });
}

void TMainForm1::FormClose() { save_settings(); }

void TMainForm1::commit_data(QSessionManager& manager) {
    if (!run_reporting_errors([this] { save_settings(); })) manager.cancel();
}

void TMainForm1::load_settings() { settings::Load_Window_Settings(*this, platform::settings_file_path()); }
void TMainForm1::save_settings() { settings::Save_Window_Settings(*this, platform::settings_file_path()); }

// ---- the run's host --------------------------------------------------------

bool TMainForm1::stop_flag() const { return ui_->Stop_Everything_CheckBox->isChecked(); }
void TMainForm1::set_stop_flag(bool on) { ui_->Stop_Everything_CheckBox->setChecked(on); }

void TMainForm1::note_file(std::string_view dir, std::string_view name, std::int64_t) {
    last_file_.assign(dir).append(name);
}

// The label is drawn at the next dispatch: a note is wanted for that one
// only, and for the run's first file, so that a short run names one too.
bool TMainForm1::note_wanted() {
    if (last_file_.empty()) return true;
    return std::chrono::steady_clock::now() - last_dispatch_ >= pump_interval_;
}

void TMainForm1::pump() {
    if (pump_hook_) pump_hook_(++pumps_);
    const auto now = std::chrono::steady_clock::now();
    const auto gap = now - last_dispatch_;
    if (gap < pump_interval_) return;
    if (gap > longest_gap_) longest_gap_ = gap;
    dispatch();
    last_dispatch_ = std::chrono::steady_clock::now();
}

void TMainForm1::dispatch() {
    QLabel* label = ui_->Current_File_Label;
    if (label->isVisible()) {
        const QString path = display_text(last_file_);
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideLeft, label->width() - 4));
    }
    ui_->Dir_Name_Size_StringGrid->sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TMainForm1::enter_busy() {
    setCursor(Qt::WaitCursor);
    ui_->Update_Dir_Info_Button->setEnabled(false);
    ui_->Stop_Button->setEnabled(true);
    longest_gap_ = std::chrono::nanoseconds(0);
    last_dispatch_ = std::chrono::steady_clock::now();
}

void TMainForm1::show_progress() {
    last_file_.clear();
    ui_->Current_File_Label->setText(QString());
    ui_->Current_File_Label->show();
}

void TMainForm1::leave_busy() {
    unsetCursor();
    ui_->Update_Dir_Info_Button->setEnabled(true);
    ui_->Stop_Button->setEnabled(false);
    ui_->Current_File_Label->hide();
}

std::string TMainForm1::root_directory() {
    grid_root_ = ui_->DirectoryListBox1->directory();
    return grid_root_;
}

analysis::SortChoice TMainForm1::current_sort_choice() const {
    return analysis::SortChoice{ui_->Sort_By_Dir_Name_RadioButton->isChecked(),
                                ui_->Sort_By_Dir_Size_RadioButton->isChecked(),
                                ui_->Sort_By_Num_Files_RadioButton->isChecked(),
                                ui_->Sort_Ascending_RadioButton->isChecked()};
}

// ---- what the settings file reads and writes -------------------------------

// The stored place and size are the frame's. The settings are applied before
// the window is first mapped, when only the window manager knows its frame.
QRect TMainForm1::frame_rect() const {
    // A window destroyed from outside has no frame left to ask about; it had the last one.
    if (!native_window_gone_) frame_margins_ = frame_margins(const_cast<TMainForm1&>(*this));
    return geometry().marginsAdded(frame_margins_);
}

void TMainForm1::set_frame_part(void (QRect::*set)(int), int value) {
    QRect frame = frame_rect();
    (frame.*set)(value);
    setGeometry(frame.marginsRemoved(frame_margins_));  // the margins frame_rect() has just read
}

void TMainForm1::set_window_top(int top) { set_frame_part(&QRect::moveTop, top); }
void TMainForm1::set_window_left(int left) { set_frame_part(&QRect::moveLeft, left); }
void TMainForm1::set_window_width(int width) { set_frame_part(&QRect::setWidth, width); }
void TMainForm1::set_window_height(int height) { set_frame_part(&QRect::setHeight, height); }

int TMainForm1::window_top() const { return frame_rect().top(); }
int TMainForm1::window_left() const { return frame_rect().left(); }
int TMainForm1::client_width() const { return centralWidget()->width(); }
int TMainForm1::client_height() const { return centralWidget()->height(); }

QRadioButton* TMainForm1::radio_button(const std::string& name) const {
    auto* button = findChild<QRadioButton*>(QString::fromStdString(name));
    if (!button) throw std::invalid_argument("No radio button " + name);
    return button;
}

bool TMainForm1::radio_checked(const std::string& name) const { return radio_button(name)->isChecked(); }
void TMainForm1::set_radio_checked(const std::string& name, bool checked) { radio_button(name)->setChecked(checked); }

std::string TMainForm1::drive() const { return ui_->DriveComboBox1->drive(); }
void TMainForm1::set_drive(const std::string& mount_path) { ui_->DriveComboBox1->set_drive(mount_path); }
std::string TMainForm1::directory() const { return ui_->DirectoryListBox1->directory(); }
void TMainForm1::set_directory(const std::string& path) { ui_->DirectoryListBox1->set_directory(path); }

}  // namespace app
