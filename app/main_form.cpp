#include "main_form.h"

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

#include "application.h"
#include "grid_navigation.h"
#include "help/about_box.h"
#include "help/text_file_viewer.h"
#include "help/window_frame.h"
#include "help/window_placement.h"
#include "outside_destroy_watch.h"
#include "platform/settings_path.h"
#include "platform/show_state.h"
#include "platform/volumes.h"
#include "ui_main_form.h"

namespace {
const QString kProductTitle = QStringLiteral("Larchfield v1.0");
constexpr const char* kChangeDirectoryRequest = "change directory";

QString Display_Path(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}
}  // namespace

static void init_resources() { Q_INIT_RESOURCE(app_resources); }  // they live in a static library

TMainForm1::TMainForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm1>()) {
    init_resources();
    ui->setupUi(this);
    // Sizable, with a minimize box but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/larchfield.svg")));
    ui->DriveComboBox1->SetDirList(ui->DirectoryListBox1);
    ui->DirectoryListBox1->SetDirLabel(ui->Current_Drive_Dir_Label);
    ui->Dir_Name_Size_StringGrid->SetGrid(&grid_);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TMainForm1::CommitData);
    TStringGrid* grid = ui->Dir_Name_Size_StringGrid;
    connect(grid, &TStringGrid::RowOpened, this, &TMainForm1::Dir_Name_Size_StringGridRowOpened);
    connect(grid, &TStringGrid::UpRequested, this, &TMainForm1::Dir_Name_Size_StringGridUpRequested);
    connect(grid, &TStringGrid::RowMenuRequested, this, &TMainForm1::Dir_Name_Size_StringGridMenuRequested);
    Add_Shortcuts();
    destroy_watch_ = std::make_unique<OutsideDestroyWatch>(*this, [this] { Window_Destroyed_From_Outside(); });
}

// Keys for the frequent actions; the tool tips and the menu show them.
void TMainForm1::Add_Shortcuts() {
    auto add = [](QAbstractButton* button, const QKeySequence& keys) {
        button->setShortcut(keys);
        button->setToolTip(button->toolTip() + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                           QStringLiteral(")"));
    };
    add(ui->Update_Dir_Info_Button, QKeySequence(Qt::Key_F5));
    add(ui->Stop_Button, QKeySequence(Qt::Key_Escape));  // the button is enabled only during a run
    ui->ExitOption->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TMainForm1::~TMainForm1() = default;

// ---- handlers -------------------------------------------------------------

void TMainForm1::Run_Handler(const char* request, std::function<void()> body) {
    if (analysis_.SortInProgress()) {
        for (const auto& held : held_back_)
            if (held.first == request) return;  // runs once
        held_back_.emplace_back(request, std::move(body));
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
    After_Outermost_Handler();
    // Reported here, at the slot's boundary: Qt defines nothing for an
    // exception that leaves a slot.
    if (failure) Run_Reporting_Errors([&failure] { std::rethrow_exception(failure); });
}

void TMainForm1::After_Outermost_Handler() {
    ui->Dir_Name_Size_StringGrid->Sync();
    if (handler_depth_ > 0) return;
    if (close_pending_) held_back_.clear();  // the program is ending: nothing more starts
    // From the event loop, not from inside the handler that just ended.
    if (!held_back_.empty()) QTimer::singleShot(0, this, &TMainForm1::Run_Held_Back);
    if (close_pending_) {
        close_pending_ = false;
        QTimer::singleShot(0, this, [this] {
            finishing_close_ = true;
            close();
        });
    }
}

void TMainForm1::Run_Held_Back() {
    while (!held_back_.empty() && handler_depth_ == 0 && !analysis_.SortInProgress()) {
        auto held = std::move(held_back_.front());
        held_back_.erase(held_back_.begin());
        Run_Handler(held.first.c_str(), std::move(held.second));
    }
}

void TMainForm1::Update_Dir_Info_ButtonClick() {
    Run_Handler("run", [this] { Run_Usage_Report(analysis_); });
}

void TMainForm1::Stop_ButtonClick() { SetStopFlag(true); }

void TMainForm1::Exit_ButtonClick() { close(); }
void TMainForm1::ExitOptionClick() { close(); }

void TMainForm1::View_Readme_file_OptionClick() {
    Run_Handler("readme", [] { View_Readme_File(); });
}

void TMainForm1::View_Shareware_Catalog_OptionClick() {
    Run_Handler("catalog", [this] { View_Catalog_File(about_ ? about_->ProductName()->text() : kProductTitle); });
}

void TMainForm1::AboutOptionClick() {
    Run_Handler("about", [this] {
        if (about_) Exec_Giving_Focus_Back(*about_);
    });
}

void TMainForm1::Sort_By_Key(bool checked, const char* request, int column, bool numeric) {
    if (!checked) return;
    Run_Handler(request, [this, column, numeric] {
        Sort_Grid_Column(analysis_, column, ui->Sort_Ascending_RadioButton->isChecked(), numeric);
    });
}

void TMainForm1::Sort_By_Dir_Name_RadioButtonClick(bool checked) { Sort_By_Key(checked, "sort name", 0, false); }
void TMainForm1::Sort_By_Dir_Size_RadioButtonClick(bool checked) { Sort_By_Key(checked, "sort size", 1, true); }
void TMainForm1::Sort_By_Num_Files_RadioButtonClick(bool checked) { Sort_By_Key(checked, "sort files", 2, true); }

void TMainForm1::Sort_Ascending_RadioButtonClick(bool checked) {
    if (!checked) return;
    Run_Handler("sort ascending", [this] { Sort_Current_Choice(analysis_); });
}

void TMainForm1::Sort_Descending_RadioButtonClick(bool checked) {
    if (!checked) return;
    Run_Handler("sort descending", [this] { Sort_Current_Choice(analysis_); });
}

// ---- going into directories from the grid ----------------------------------

std::string TMainForm1::Grid_Root() const { return grid_root_.empty() ? Directory() : grid_root_; }

void TMainForm1::Change_Directory_And_Run(const std::string& directory) {
    auto body = [this, directory] {
        ui->DirectoryListBox1->SetDirectory(directory);  // "Invalid filename", and stays, when it is gone
        // A new listing starts at its top, wherever the old one was scrolled to.
        ui->Dir_Name_Size_StringGrid->SetCurrentCell(0, ResultGrid::FixedRows);
        Run_Usage_Report(analysis_);
    };
    if (analysis_.RunInProgress() || analysis_.SortInProgress()) {
        for (auto& held : held_back_)
            if (held.first == kChangeDirectoryRequest) {
                held.second = std::move(body);
                return;
            }
        held_back_.emplace_back(kChangeDirectoryRequest, std::move(body));
        return;
    }
    Run_Handler(kChangeDirectoryRequest, std::move(body));
}

void TMainForm1::Go_Up_And_Run() {
    const std::string root = Grid_Root();
    const std::string above = Directory_Above(root, platform::Volume_Holding(root, ui->DriveComboBox1->Volumes()));
    if (!above.empty()) Change_Directory_And_Run(above);
}

void TMainForm1::Open_Start_Directory(const std::string& path) {
    QTimer::singleShot(0, this, [this, path] {
        Run_Reporting_Errors([&] {
            if (path.empty()) throw std::runtime_error("Invalid filename");
            Change_Directory_And_Run(path);
        });
    });
}

void TMainForm1::Dir_Name_Size_StringGridRowOpened(int row) {
    Run_Reporting_Errors([&] {
        switch (Row_Kind(grid_, row)) {
        case RowKind::None: break;
        case RowKind::Parent: Go_Up_And_Run(); break;
        case RowKind::Subdirectory: Change_Directory_And_Run(Row_Directory(grid_, row, Grid_Root())); break;
        }
    });
}

void TMainForm1::Dir_Name_Size_StringGridUpRequested() {
    Run_Reporting_Errors([&] { Go_Up_And_Run(); });
}

void TMainForm1::Dir_Name_Size_StringGridMenuRequested(int row, const QPoint& global_pos) {
    Run_Reporting_Errors([&] {
        const std::string directory = Row_Directory(grid_, row, Grid_Root());
        if (directory.empty()) return;
        QMenu menu(this);
        QAction* open_folder = menu.addAction(QStringLiteral("Open Folder"));
        QAction* copy_path = menu.addAction(QStringLiteral("Copy Path"));
        const QAction* chosen = menu.exec(global_pos);
        if (chosen == open_folder)
            View_Text_File(directory);  // xdg-open hands a folder to the file manager
        else if (chosen == copy_path)
            QGuiApplication::clipboard()->setText(Display_Path(directory));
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
        Load_Settings();
        Set_Product_Texts();
        Apply_Startup_Show_State();
    } catch (const std::exception& e) {
        // The window comes up all the same; the report follows once it is there.
        const QString message = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [message] { Show_Error_Report(message); });
    }
}

void TMainForm1::Set_Product_Texts() {
    // Not Qt's application display name: the X11 backend would append it to
    // every window title.
    Set_Application_Title(kProductTitle);
    setWindowIconText(kProductTitle);  // shown under the icon when minimized
    setWindowTitle(kProductTitle);
    if (about_) about_->SetProductTexts();
}

void TMainForm1::Apply_Startup_Show_State() {
    switch (platform::Startup_Show_State()) {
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

void TMainForm1::Window_Destroyed_From_Outside() {
    native_window_gone_ = true;
    // Ends as a close does: saved, and gone once a run under way is over.
    close();
    // A save that failed would keep the window open, but there is none to keep.
    if (isVisible() && !close_pending_) QCoreApplication::quit();
}

void TMainForm1::FormActivate() {
    grid_.SetCell(0, 0, "Sub-Dir");
    grid_.SetCell(1, 0, "Space Used (KB)");
    grid_.SetCell(2, 0, "Num of Files");
    ui->Dir_Name_Size_StringGrid->Sync();
}

void TMainForm1::closeEvent(QCloseEvent* event) {
    if (finishing_close_) {
        finishing_close_ = false;
        Run_Reporting_Errors([this] { FormClose(); });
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
    Run_Reporting_Errors([this] { FormClose(); });
    event->accept();
}

bool TMainForm1::FormCloseQuery() {
    return Run_Reporting_Errors([this] { Save_Settings(); });
}

void TMainForm1::FormClose() { Save_Settings(); }

void TMainForm1::CommitData(QSessionManager& manager) {
    if (!Run_Reporting_Errors([this] { Save_Settings(); })) manager.cancel();
}

void TMainForm1::Load_Settings() { Load_Window_Settings(*this, platform::Settings_File_Path()); }
void TMainForm1::Save_Settings() { Save_Window_Settings(*this, platform::Settings_File_Path()); }

// ---- the run's host --------------------------------------------------------

bool TMainForm1::StopFlag() const { return ui->Stop_Everything_CheckBox->isChecked(); }
void TMainForm1::SetStopFlag(bool on) { ui->Stop_Everything_CheckBox->setChecked(on); }

void TMainForm1::NoteFile(std::string_view dir, std::string_view name, std::int64_t) {
    last_file_.assign(dir).append(name);
}

void TMainForm1::Pump() {
    if (pump_hook_) pump_hook_(++pumps_);
    const auto now = std::chrono::steady_clock::now();
    const auto gap = now - last_dispatch_;
    if (gap < pump_interval_) return;
    if (gap > longest_gap_) longest_gap_ = gap;
    Dispatch();
    last_dispatch_ = std::chrono::steady_clock::now();
}

void TMainForm1::Dispatch() {
    QLabel* label = ui->Current_File_Label;
    if (label->isVisible()) {
        const QString path = QString::fromUtf8(last_file_.data(), static_cast<qsizetype>(last_file_.size()));
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideLeft, label->width() - 4));
    }
    ui->Dir_Name_Size_StringGrid->Sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TMainForm1::EnterBusy() {
    setCursor(Qt::WaitCursor);
    ui->Update_Dir_Info_Button->setEnabled(false);
    ui->Stop_Button->setEnabled(true);
    longest_gap_ = std::chrono::nanoseconds(0);
    last_dispatch_ = std::chrono::steady_clock::now();
}

void TMainForm1::ShowProgress() {
    last_file_.clear();
    ui->Current_File_Label->setText(QString());
    ui->Current_File_Label->show();
}

void TMainForm1::LeaveBusy() {
    unsetCursor();
    ui->Update_Dir_Info_Button->setEnabled(true);
    ui->Stop_Button->setEnabled(false);
    ui->Current_File_Label->hide();
}

std::string TMainForm1::RootDirectory() {
    grid_root_ = ui->DirectoryListBox1->Directory();
    return grid_root_;
}

SortChoice TMainForm1::CurrentSortChoice() const {
    return SortChoice{ui->Sort_By_Dir_Name_RadioButton->isChecked(), ui->Sort_By_Dir_Size_RadioButton->isChecked(),
                      ui->Sort_By_Num_Files_RadioButton->isChecked(), ui->Sort_Ascending_RadioButton->isChecked()};
}

// ---- what the settings file reads and writes -------------------------------

// The stored place and size are the frame's. The settings are applied before
// the window is first mapped, when only the window manager knows its frame.
QRect TMainForm1::Frame() const {
    // A window destroyed from outside has no frame left to ask about; it had the last one.
    if (!native_window_gone_) frame_margins_ = Frame_Margins(const_cast<TMainForm1&>(*this));
    return geometry().marginsAdded(frame_margins_);
}

void TMainForm1::SetWindowTop(int top) {
    QRect frame = Frame();
    frame.moveTop(top);
    Set_Frame_Geometry(*this, frame);
}

void TMainForm1::SetWindowLeft(int left) {
    QRect frame = Frame();
    frame.moveLeft(left);
    Set_Frame_Geometry(*this, frame);
}

void TMainForm1::SetWindowWidth(int width) {
    QRect frame = Frame();
    frame.setWidth(width);
    Set_Frame_Geometry(*this, frame);
}

void TMainForm1::SetWindowHeight(int height) {
    QRect frame = Frame();
    frame.setHeight(height);
    Set_Frame_Geometry(*this, frame);
}

int TMainForm1::WindowTop() const { return Frame().top(); }
int TMainForm1::WindowLeft() const { return Frame().left(); }
int TMainForm1::ClientWidth() const { return centralWidget()->width(); }
int TMainForm1::ClientHeight() const { return centralWidget()->height(); }

bool TMainForm1::RadioChecked(const std::string& name) const {
    const auto* button = findChild<QRadioButton*>(QString::fromStdString(name));
    if (!button) throw std::invalid_argument("No radio button " + name);
    return button->isChecked();
}

void TMainForm1::SetRadioChecked(const std::string& name, bool checked) {
    auto* button = findChild<QRadioButton*>(QString::fromStdString(name));
    if (!button) throw std::invalid_argument("No radio button " + name);
    button->setChecked(checked);
}

std::string TMainForm1::Drive() const { return ui->DriveComboBox1->Drive(); }
void TMainForm1::SetDrive(const std::string& mount_path) { ui->DriveComboBox1->SetDrive(mount_path); }
std::string TMainForm1::Directory() const { return ui->DirectoryListBox1->Directory(); }
void TMainForm1::SetDirectory(const std::string& path) { ui->DirectoryListBox1->SetDirectory(path); }
