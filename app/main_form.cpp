#include "app/main_form.h"

#include <QClipboard>
#include <QFileDialog>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QShortcut>
#include <QSessionManager>
#include <QShowEvent>
#include <QTimer>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

#include "analysis/kept_tree_scan.h"
#include "analysis/result_sort.h"
#include "analysis/text_util.h"
#include "analysis/usage_run.h"
#include "app/accessible_tree.h"
#include "app/application.h"
#include "app/grid_navigation.h"
#include "app/info_box.h"
#include "app/map_window.h"
#include "app/message_box.h"
#include "app/move_to_trash.h"
#include "app/largest_files_window.h"
#include "app/open_folder.h"
#include "app/outside_destroy_watch.h"
#include "app/qt_bytes.h"
#include "app/row_summary.h"
#include "app/window_placement.h"
#include "help/about_box.h"
#include "help/text_file_viewer.h"
#include "platform/path.h"
#include "platform/settings_path.h"
#include "platform/show_state.h"
#include "platform/volumes.h"
#include "ui_main_form.h"

// Q_INIT_RESOURCE names a global function, so it is called outside the namespace.
static void init_resources() { Q_INIT_RESOURCE(app_resources); }  // they live in a static library

namespace app {

std::function<std::string()> open_scan_dialog_hook;

namespace {
const QString kProductTitle = QStringLiteral("Larchfield v1.0");
constexpr const char* kChangeDirectoryRequest = "change directory";
}  // namespace


TMainForm1::TMainForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TMainForm1>()) {
    init_resources();
    ui_->setupUi(this);
    scale_to_font();
    set_accessible_tree();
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
    // The next run counts with the View menu's choice; the rows shown stay as counted.
    connect(ui_->Disk_Usage_Option, &QAction::toggled, this, [this](bool on) { analysis_.options().disk_usage = on; });
    connect(ui_->Count_Hard_Links_Once_Option, &QAction::toggled, this,
            [this](bool on) { analysis_.options().hard_links_once = on; });
    connect(grid, &TStringGrid::delete_requested, this, &TMainForm1::Dir_Name_Size_StringGridDeleteRequested);
    // Every run keeps its tree and its largest files, for the Map and the Largest Files window.
    analysis_.options().keep_tree = true;
    analysis_.options().largest_files = analysis::kLargestFilesLimit;
    connect(ui_->Largest_Files_Option, &QAction::triggered, this, &TMainForm1::Largest_Files_OptionClick);
    connect(grid, &TStringGrid::current_cell_changed, this, &TMainForm1::follow_map);
    host_.set_busy_hook([this] {
        if (analysis_.run_in_progress()) trashed_.clear();  // the next count will not meet them
        follow_map();
    });
    open_scan_option_ = new QAction(QStringLiteral("&Open Scan..."), this);
    open_scan_option_->setObjectName(QStringLiteral("Open_Scan_Option"));
    close_scan_option_ = new QAction(QStringLiteral("&Close Scan"), this);
    close_scan_option_->setObjectName(QStringLiteral("Close_Scan_Option"));
    close_scan_option_->setEnabled(false);
    ui_->FileMenu->insertAction(ui_->ExitOption, open_scan_option_);
    ui_->FileMenu->insertAction(ui_->ExitOption, close_scan_option_);
    ui_->FileMenu->insertSeparator(ui_->ExitOption);
    connect(open_scan_option_, &QAction::triggered, this, &TMainForm1::Open_Scan_OptionClick);
    connect(close_scan_option_, &QAction::triggered, this, &TMainForm1::Close_Scan_OptionClick);
    add_shortcuts();
    destroy_watch_ = std::make_unique<OutsideDestroyWatch>(*this, [this] { window_destroyed_from_outside(); });
}

// Keys for the frequent actions. The tool tips keep their own texts; the
// readme and the manual page name the keys.
void TMainForm1::add_shortcuts() {
    ui_->Update_Dir_Info_Button->setShortcut(QKeySequence(Qt::Key_F5));
    ui_->Stop_Button->setShortcut(QKeySequence(Qt::Key_Escape));  // the button is enabled only during a run
    ui_->ExitOption->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The grid takes no Tab stop; F6 reaches it, as it moves between panes elsewhere.
    auto* to_grid = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(to_grid, &QShortcut::activated, this,
            [this] { ui_->Dir_Name_Size_StringGrid->setFocus(Qt::ShortcutFocusReason); });
}

// Laid out for the design font; at another, the controls, the grid's cells
// and the window grow (or shrink) with it, so that no text is cut.
void TMainForm1::scale_to_font() {
    scale_ = scale_for_font(font());
    scale_form(*this, scale_);
    TStringGrid* grid = ui_->Dir_Name_Size_StringGrid;
    for (int col = 0; col < grid->ColCount(); ++col) grid->set_col_width(col, scale_.across(grid->col_width(col)));
    grid->set_row_height(scale_.down(grid->row_height()));
    TDirectoryListBox* list = ui_->DirectoryListBox1;
    list->set_item_height(scale_.down(list->item_height()));
}

// The stop flag's check box only shows the host's flag, never to the user.
void TMainForm1::set_accessible_tree() { keep_out_of_accessible_tree(*ui_->Stop_Everything_CheckBox); }

TMainForm1::~TMainForm1() = default;

// ---- handlers -------------------------------------------------------------

void TMainForm1::run_handler(const char* request, std::function<void()> body) {
    switch (state_.phase()) {
    case FormState::Phase::sorting: state_.hold(request, std::move(body), false); return;  // runs once
    case FormState::Phase::ending: return;
    default: run_body(std::move(body));
    }
}

void TMainForm1::run_body(std::function<void()> body) {
    state_.handler_began();
    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    state_.handler_ended();
    after_outermost_handler();
    // Reported here, at the slot's boundary: Qt defines nothing for an
    // exception that leaves a slot.
    if (failure) run_reporting_errors([&failure] { std::rethrow_exception(failure); });
}

// From the event loop, not from inside the handler that just ended: what
// was held back, or the close that waited.
void TMainForm1::after_outermost_handler() {
    ui_->Dir_Name_Size_StringGrid->sync();
    update_largest_files();
    follow_map();
    if (state_.handler_under_way()) return;
    if (state_.phase() == FormState::Phase::close_pending) {
        state_.end();  // nothing held back runs
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (state_.has_held()) QTimer::singleShot(0, this, &TMainForm1::run_held_back);
}

void TMainForm1::run_held_back() {
    while (state_.has_held() && state_.phase() == FormState::Phase::idle) {
        auto held = state_.take_held();
        run_handler(held.first.c_str(), std::move(held.second));
    }
}

void TMainForm1::Largest_Files_OptionClick() {
    if (!largest_files_) {
        largest_files_ = new LargestFilesWindow(this);
        place_beside(*largest_files_, *this);
        largest_files_->set_action_allowed([this] { return state_.phase() == FormState::Phase::idle; });
        connect(largest_files_, &LargestFilesWindow::folder_chosen, this,
                [this](const std::string& folder) { change_directory_and_run(folder); });
    }
    update_largest_files();
    largest_files_->show();
    largest_files_->raise();
    largest_files_->activateWindow();
}

void TMainForm1::update_largest_files() {
    if (!largest_files_ || state_.handler_under_way()) return;
    // A scan keeps no files here.
    if (showing_scan()) {
        largest_files_->show_files(nullptr, grid_root(), analysis_.options().disk_usage);
        return;
    }
    largest_files_->show_files(analysis_.largest_files(), grid_root(), analysis_.options().disk_usage);
}

void TMainForm1::Update_Dir_Info_ButtonClick() {
    if (showing_scan()) {
        run_handler("run", [this] { read_scan(scan_.file, scan_relative(scan_.at)); });
        return;
    }
    run_handler("run", [this] { analysis::run_usage_report(analysis_); });
}

void TMainForm1::Stop_ButtonClick() { host_.set_stop_flag(true); }

void TMainForm1::Exit_ButtonClick() { close(); }
void TMainForm1::ExitOptionClick() { close(); }

void TMainForm1::View_Readme_file_OptionClick() {
    run_body([] { help::View_Readme_File(show_information_box); });
}

void TMainForm1::View_Shareware_Catalog_OptionClick() {
    run_body([this] {
        help::View_Catalog_File(about_ ? about_->ProductName()->text() : kProductTitle, show_information_box);
    });
}

void TMainForm1::set_about_box(help::TAboutBox* about) {
    if (about && about != about_) scale_form(*about, scale_for_font(about->font()));
    about_ = about;
    if (about_) about_->set_placement(centre_with_title_only);
}

void TMainForm1::AboutOptionClick() {
    run_body([this] {
        if (about_) exec_giving_focus_back(*about_);
    });
}

// ---- the Map window ---------------------------------------------------------

void TMainForm1::Map_OptionClick() {
    if (!map_) {
        map_ = std::make_unique<MapWindow>(this);
        place_beside(*map_, *this);
        connect(map_.get(), &MapWindow::row_chosen, this, &TMainForm1::map_row_chosen);
        connect(map_.get(), &MapWindow::directory_opened, this, &TMainForm1::map_directory_opened);
        follow_map();
    }
    map_->show();
    map_->raise();
    map_->activateWindow();
}

void TMainForm1::follow_map() {
    if (!map_) return;
    MapFollow shown;
    shown.tree = showing_scan() ? nullptr : analysis_.kept_tree();  // no map of a scan
    shown.counted_root = host_.counted_root();
    shown.allocated = host_.counted_disk_usage();
    shown.counting = analysis_.run_in_progress();
    shown.directory = grid_root();
    shown.row_directory = row_directory(grid_, ui_->Dir_Name_Size_StringGrid->current_cell().y(), grid_root());
    shown.gone = trashed_;
    map_->follow(shown);
}

void TMainForm1::map_row_chosen(const std::string& directory) {
    const std::string wanted = platform::without_trailing_slashes(directory);
    TStringGrid* view = ui_->Dir_Name_Size_StringGrid;
    for (int row = analysis::kFirstDataRow; row < grid_.RowCount(); ++row) {
        if (platform::without_trailing_slashes(row_directory(grid_, row, grid_root())) != wanted) continue;
        view->set_current_cell(view->current_cell().x(), row);
        return;
    }
}

// As Enter on a row: the directory becomes current and is counted.
void TMainForm1::map_directory_opened(const std::string& directory) {
    run_reporting_errors([&] { change_directory_and_run(directory); });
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

std::string TMainForm1::grid_root() const {
    if (showing_scan()) return scan_path(scan_.at);
    return host_.shown_root().empty() ? ui_->DirectoryListBox1->directory() : host_.shown_root();
}

std::uint32_t TMainForm1::kept_index(const std::string& directory) const {
    const auto tree = analysis_.kept_tree();
    if (!tree || tree->size() == 0) return analysis::kKeptNone;
    const std::optional<std::string> below = path_below(host_.counted_root(), directory);
    return below ? tree->find(*below) : analysis::kKeptNone;
}

bool TMainForm1::show_from_kept(const std::string& directory) {
    const WindowRunHost::CountFacts& count = host_.last_count();
    const analysis::CountOptions& now = analysis_.options();
    // The kept tree counts every link, in the size the count counted.
    if (count.stopped || count.hard_links_once || now.hard_links_once || count.disk_usage != now.disk_usage)
        return false;
    const std::uint32_t at = kept_index(directory);
    if (at == analysis::kKeptNone) return false;
    const auto tree = analysis_.kept_tree();
    // Another volume, or a folder that could not be read: nothing kept to show.
    if (tree->dir(at).flags & (analysis::kDirOtherMount | analysis::kDirExcluded | analysis::kDirNotRead)) return false;
    analysis::show_kept_rows(analysis_, *tree, at);
    host_.show_kept(directory);
    return true;
}

void TMainForm1::change_directory_and_run(const std::string& directory, const std::string& from) {
    auto body = [this, directory, from] {
        ui_->DirectoryListBox1->set_directory(directory);  // "Invalid filename", and stays, when it is gone
        // A new listing starts at its top, wherever the old one was scrolled to.
        TStringGrid* view = ui_->Dir_Name_Size_StringGrid;
        view->set_current_cell(0, analysis::ResultGrid::FixedRows);
        if (!show_from_kept(ui_->DirectoryListBox1->directory())) analysis::run_usage_report(analysis_);
        // Going up, the folder just left is where the user's eye is.
        const int came_from = from.empty() ? -1 : subdirectory_row(grid_, from);
        if (came_from >= 0) {
            view->sync();  // the scroll range must know the new rows first
            view->set_current_cell(0, came_from);
        }
    };
    if (state_.counting_or_sorting()) {
        state_.hold(kChangeDirectoryRequest, std::move(body), true);
        return;
    }
    run_handler(kChangeDirectoryRequest, std::move(body));
}

void TMainForm1::go_up_and_run() {
    const std::string root = grid_root();
    const std::string above = directory_above(root, platform::volume_holding(root, ui_->DriveComboBox1->volumes()));
    if (above.empty()) return;
    const std::string left = platform::without_trailing_slashes(root);
    change_directory_and_run(above, left.substr(left.rfind('/') + 1));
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
    if (showing_scan()) {
        scan_row_opened(row);
        return;
    }
    run_reporting_errors([&] {
        const RowKind kind = row_kind(grid_, row);
        if (kind == RowKind::Parent) go_up_and_run();
        else if (kind == RowKind::Subdirectory) change_directory_and_run(row_directory(grid_, row, grid_root()));
    });
}

void TMainForm1::Dir_Name_Size_StringGridUpRequested() {
    if (showing_scan()) {
        scan_up();
        return;
    }
    run_reporting_errors([&] { go_up_and_run(); });
}

void TMainForm1::Dir_Name_Size_StringGridMenuRequested(int row, const QPoint& global_pos) {
    run_reporting_errors([&] {
        const std::string directory = row_directory(grid_, row, grid_root());
        if (directory.empty()) return;
        QMenu menu(this);
        // A scan's folders are not here to open.
        QAction* open_folder = showing_scan() ? nullptr : menu.addAction(QStringLiteral("Open Folder"));
        QAction* copy_path = menu.addAction(QStringLiteral("Copy Path"));
        QAction* trash = nullptr;
        if (trash_offered(row)) {
            menu.addSeparator();
            trash = menu.addAction(QStringLiteral("Move to Trash"));
            trash->setShortcut(QKeySequence(Qt::Key_Delete));  // shown beside it; the grid takes the key
        }
        const QAction* chosen = menu.exec(global_pos);
        if (chosen && chosen == open_folder) app::open_folder(directory, show_information_box);
        else if (chosen == copy_path)  // one line, safe to paste into a terminal, as the report writes names
            QGuiApplication::clipboard()->setText(display_text(analysis::terminal_text(directory)));
        else if (chosen && chosen == trash) move_row_to_trash(row);
    });
}

void TMainForm1::Dir_Name_Size_StringGridDeleteRequested(int row) {
    if (trash_offered(row)) move_row_to_trash(row);
}

bool TMainForm1::trash_offered(int row) const {
    if (state_.phase() != FormState::Phase::idle || showing_scan()) return false;
    if (row_kind(grid_, row) != RowKind::Subdirectory || !run_finished(grid_)) return false;
    // Never the volume's root nor the home folder, whatever the row says.
    return may_move_to_trash(trash_target(grid_, row, grid_root())).ok;
}

void TMainForm1::move_row_to_trash(int row) {
    run_handler("trash", [this, row] {
        const std::string directory = row_directory(grid_, row, grid_root());
        // The folder the count met, not whatever the path leads to now.
        const platform::TrashTarget target = trash_target(grid_, row, grid_root());
        if (!may_move_to_trash(target).ok) return;
        const std::string name = grid_.Cell(0, row);
        const QString shown = display_text(name);
        const QString size =
            QStringLiteral("%1 (%2)").arg(display_text(grid_.Cell(1, row)),
                                          QString::fromStdString(analysis::size_text(grid_.info(row).size_bytes(),
                                                                                     analysis::SizeUnits::Words)));
        const std::uint64_t revision = grid_.revision();
        const QString question = QStringLiteral(
                                     "Move the folder \"%1\" to the Trash?\n\n%2\nSize: %3\nFiles: %4\n\n"
                                     "It goes to the Trash, where it can be restored from.")
                                     .arg(shown, display_text(directory), size, display_text(grid_.Cell(2, row)));
        if (!ask_confirmation(question)) return;
        // The box let events through: a run may have refilled the grid meanwhile.
        if (grid_.revision() != revision || row_directory(grid_, row, grid_root()) != directory) {
            show_error_report(
                QStringLiteral("\"%1\" was not moved to the Trash: the list changed meanwhile.").arg(shown));
            return;
        }
        const TrashResult moved = move_to_trash(target);
        if (!moved.moved) {
            show_error_report(QStringLiteral("\"%1\" was not moved to the Trash.\n\n%2").arg(shown, moved.reason));
            return;
        }
        const std::uint64_t ino = grid_.info(row).ino;
        remove_counted_row(grid_, row);
        trashed_.push_back(directory);
        // Browsing up from here shows it gone from every folder above.
        if (const std::uint32_t shown = kept_index(grid_root()); shown != analysis::kKeptNone) {
            const std::uint32_t gone = analysis_.kept_tree()->child(shown, name);
            if (gone != analysis::kKeptNone && analysis_.kept_tree()->dir(gone).inode == ino)
                analysis_.remove_kept_dir(gone);
        }
        ui_->Dir_Name_Size_StringGrid->sync();
        host_.show_problem_summary();
        // The directory list shows the same folders: it loses the one gone.
        TDirectoryListBox* list = ui_->DirectoryListBox1;
        if (list->directory() == platform::without_trailing_slashes(grid_root()))
            list->set_directory(list->directory());
    });
}

// ---- a scan read from a file -----------------------------------------------

void TMainForm1::Open_Scan_OptionClick() {
    std::string file;
    if (open_scan_dialog_hook) file = open_scan_dialog_hook();
    else
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Scan"), QString(),
                                            QStringLiteral("Scans (*.json);;All files (*)"))
                   .toLocal8Bit()
                   .toStdString();
    if (!file.empty()) open_scan(file);
}

void TMainForm1::Close_Scan_OptionClick() { close_scan(); }

void TMainForm1::open_start_scan(const std::string& file) {
    QTimer::singleShot(0, this, [this, file] { open_scan(file); });
}

void TMainForm1::open_scan(const std::string& file) {
    auto body = [this, file] {
        if (read_scan(file, {})) ui_->Dir_Name_Size_StringGrid->set_current_cell(0, analysis::ResultGrid::FixedRows);
    };
    if (state_.counting_or_sorting()) {
        state_.hold("open scan", std::move(body), true);
        return;
    }
    run_handler("open scan", std::move(body));
}

bool TMainForm1::read_scan(const std::string& file, const std::string& relative) {
    const QString shown_file = display_text(file);
    // Only the scan file itself is opened: nothing it names is looked at here.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        show_information_box(QStringLiteral("The scan %1 could not be opened: %2")
                                 .arg(shown_file, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    std::string error;
    analysis::NcduMetadata meta;
    auto tree = analysis::kept_tree_from_scan(fd, analysis_.options().disk_usage, error, &meta);
    ::close(fd);
    if (error.empty() && (!tree || tree->size() == 0)) error = "no directory in it";
    if (!error.empty()) {
        show_information_box(
            QStringLiteral("%1 is not a scan that can be shown:\n\n%2").arg(shown_file, display_text(error)));
        return false;
    }
    scan_.file = file;
    scan_.tree = std::move(tree);
    scan_.meta = std::move(meta);
    std::uint32_t at = relative.empty() ? 0 : scan_.tree->find(relative);
    if (at == analysis::kKeptNone) at = 0;
    set_live_controls_enabled(false);
    show_scan_dir(at);
    return true;
}

void TMainForm1::show_scan_dir(std::uint32_t at) {
    scan_.at = at;
    analysis::show_kept_rows(analysis_, *scan_.tree, at);
    QString heading = QStringLiteral("Scan %1").arg(display_text(scan_.file.substr(scan_.file.rfind('/') + 1)));
    if (!scan_.meta.progname.empty()) {
        heading += QStringLiteral(", made by ") + display_text(scan_.meta.progname);
        if (!scan_.meta.progver.empty()) heading += QLatin1Char(' ') + display_text(scan_.meta.progver);
    }
    if (scan_.meta.timestamp > 0) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(scan_.meta.timestamp);
        heading += (scan_.meta.progname.empty() ? QStringLiteral(", made on ") : QStringLiteral(" on ")) +
                   when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    ui_->DirectoryListBox1->show_in_label(scan_path(at));
    host_.show_scan(heading);
    ui_->Run_Summary_Label->setToolTip(display_text(scan_.file) + QLatin1Char('\n') +
                                       ui_->Run_Summary_Label->toolTip());
}

std::string TMainForm1::scan_relative(std::uint32_t at) const {
    std::string relative;
    for (; at != analysis::kKeptNone && scan_.tree->dir(at).parent != analysis::kKeptNone;
         at = scan_.tree->dir(at).parent)
        relative =
            relative.empty() ? std::string(scan_.tree->name(at)) : std::string(scan_.tree->name(at)) + '/' + relative;
    return relative;
}

// The path the scan gives the directory: its root's name, as the scanning
// program wrote it, and the names below.
std::string TMainForm1::scan_path(std::uint32_t at) const {
    const std::string root(scan_.tree->name(0));
    const std::string relative = scan_relative(at);
    return relative.empty() ? root : platform::with_trailing_slash(root) + relative;
}

void TMainForm1::scan_row_opened(int row) {
    const RowKind kind = row_kind(grid_, row);
    if (kind == RowKind::Parent) {
        scan_up();
        return;
    }
    if (kind != RowKind::Subdirectory) return;
    const std::string name = grid_.Cell(0, row);
    run_handler("scan down", [this, name] {
        if (!showing_scan()) return;
        const std::uint32_t below = scan_.tree->child(scan_.at, name);
        // Left out or another file system: the scan holds nothing there.
        if (below == analysis::kKeptNone ||
            (scan_.tree->dir(below).flags & (analysis::kDirOtherMount | analysis::kDirExcluded)))
            return;
        show_scan_dir(below);
        ui_->Dir_Name_Size_StringGrid->set_current_cell(0, analysis::ResultGrid::FixedRows);
    });
}

void TMainForm1::scan_up() {
    run_handler("scan up", [this] {
        if (!showing_scan()) return;
        const std::uint32_t above = scan_.tree->dir(scan_.at).parent;
        if (above == analysis::kKeptNone) return;  // never above the scan's root
        const std::string left(scan_.tree->name(scan_.at));
        show_scan_dir(above);
        TStringGrid* view = ui_->Dir_Name_Size_StringGrid;
        const int came_from = subdirectory_row(grid_, left);
        view->sync();
        view->set_current_cell(0, came_from >= 0 ? came_from : analysis::ResultGrid::FixedRows);
    });
}

void TMainForm1::close_scan() {
    run_handler("close scan", [this] {
        if (!showing_scan()) return;
        scan_ = ShownScan{};
        host_.end_scan();
        ui_->DirectoryListBox1->show_in_label(std::nullopt);
        set_live_controls_enabled(true);
        // The live count's rows again when it kept them, else none.
        if (!show_from_kept(ui_->DirectoryListBox1->directory())) {
            for (int row = analysis::kTotalsRow; row < grid_.RowCount(); ++row) {
                for (int col = 0; col < analysis::ResultGrid::ColCount; ++col) grid_.SetCell(col, row, "");
                grid_.set_row_info(row, analysis::RowInfo{});
            }
            grid_.SetRowCount(analysis::ResultGrid().RowCount());  // as before any count
            grid_.set_counted_size(std::nullopt);
            analysis::write_column_titles(grid_);
            ui_->Run_Summary_Label->hide();
        }
        ui_->Dir_Name_Size_StringGrid->set_current_cell(0, analysis::ResultGrid::FixedRows);
    });
}

// The volume chooser and the directory list show the live volumes, not the scan's.
void TMainForm1::set_live_controls_enabled(bool on) {
    ui_->DriveComboBox1->setEnabled(on);
    ui_->DirectoryListBox1->setEnabled(on);
    close_scan_option_->setEnabled(!on);
}

// ---- showing, activation, closing -----------------------------------------

void TMainForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || !state_.first_showing()) return;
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
    settings_.window_gone();
    // Ends as a close does: saved, and gone once a run under way is over.
    close();
    // A save that failed would keep the window open, but there is none to keep.
    if (isVisible() && !state_.close_pending()) QCoreApplication::quit();
}

void TMainForm1::FormActivate() {
    analysis::write_column_titles(grid_);
    ui_->Dir_Name_Size_StringGrid->sync();
}

void TMainForm1::closeEvent(QCloseEvent* event) {
    if (state_.phase() == FormState::Phase::ending) {
        // The run the close waited for has ended, or the session ends: the
        // saves were made when the close (or the end) was asked.
        if (map_) map_->close();
        event->accept();
        return;
    }
    // Two saves: when the window is asked whether it may close (a failure
    // keeps it open), and as it closes. Both are made now, during a run too,
    // so that what is kept is the window as the user left it, and no click
    // made after the close. Twice, as the program has always saved: each of
    // the two handlers saves whole on its own (the session's end calls only
    // FormCloseQuery), and the second write of the same values is cheap.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    run_reporting_errors([this] { FormClose(); });
    if (state_.handler_under_way()) {
        // A run or sort is under way: it goes on to its end, then the
        // program ends.
        state_.ask_close();
        event->ignore();
        return;
    }
    if (map_) map_->close();
    event->accept();
}

bool TMainForm1::FormCloseQuery() {
    return run_reporting_errors([this] { save_settings(); });
}

void TMainForm1::FormClose() { save_settings(); }

void TMainForm1::commit_data(QSessionManager& manager) {
    if (!end_session(SessionEnd::asked)) manager.cancel();
}

bool TMainForm1::end_session(SessionEnd how) {
    bool saved = true;
    if (state_.close_pending()) {
        // A close during the run saved them already; what was clicked since
        // is not kept.
    } else if (how == SessionEnd::asked) {
        saved = FormCloseQuery();
        if (!saved) return false;  // the session is told the program cannot end
    } else {
        try {
            settings::Save_Window_Settings(settings_, platform::settings_file_path());
        } catch (const settings::SettingsFileTooLarge& kept) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), kept.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), e.what());
            saved = false;
        }
    }
    state_.end();
    if (analysis_.run_in_progress()) host_.set_stop_flag(true);
    // exit, not quit: quit would close the window, and FormClose would run.
    QCoreApplication::exit(saved ? 0 : 1);
    return saved;
}

void TMainForm1::load_settings() { settings::Load_Window_Settings(settings_, platform::settings_file_path()); }

// A file over our own size limit is never rewritten, so refusing the close
// for it would keep the window open for good: the user is told once why the
// settings were not kept, and the close goes on.
void TMainForm1::save_settings() {
    try {
        settings::Save_Window_Settings(settings_, platform::settings_file_path());
    } catch (const settings::SettingsFileTooLarge& kept) {
        if (told_settings_kept_) return;
        told_settings_kept_ = true;
        show_information_box(
            QStringLiteral("The settings were not saved: the settings file\n\n%1\n\nis %2 bytes, larger than the "
                           "%3 bytes (1 MiB) a settings file may be. It is left as it is.")
                .arg(display_text(kept.path()), QString::number(kept.size()),
                     QString::number(settings::SettingsFileTooLarge::kLimit)));
    }
}

}  // namespace app
