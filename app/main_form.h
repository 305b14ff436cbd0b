// The main window: the volume and directory choosers, the result grid, the
// sort choices, the buttons and the menu, with their handlers. It owns
// everything a run works on for the program's whole life: the grid, the run,
// the run's host (WindowRunHost) and what the settings file reads and writes
// (FormSettings).
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/kept_tree.h"
#include "analysis/ncdu_entry.h"
#include "analysis/usage_analysis.h"
#include "app/form_scale.h"
#include "app/form_settings.h"
#include "app/form_state.h"
#include "app/window_run_host.h"

namespace Ui {
class TMainForm1;
}
class QPoint;
class QSessionManager;
namespace help {
class TAboutBox;
}

namespace app {

// When set, File menu "Open Scan..." takes the file from here (empty: none
// chosen) instead of a file dialog, so that a test needs no click.
extern std::function<std::string()> open_scan_dialog_hook;

class MapWindow;
class OutsideDestroyWatch;
class LargestFilesWindow;

class TMainForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm1(QWidget* parent = nullptr);
    ~TMainForm1() override;

    // The box the About option shows; the form places it as it opens.
    void set_about_box(help::TAboutBox* about);
    analysis::ResultGrid& grid() { return grid_; }
    // The Largest Files window, once View > Largest Files opened it; null before.
    LargestFilesWindow* largest_files_window() const { return largest_files_; }
    analysis::UsageAnalysis& analysis() { return analysis_; }

    // The Map window, once View menu "Map" has opened it; null before.
    MapWindow* map_window() const { return map_.get(); }

    // The run's host and the window as the settings file sees it.
    WindowRunHost& run_host() { return host_; }
    FormSettings& settings_window() { return settings_; }

    // Once the event loop runs: makes `path` the current directory and
    // counts it, as going into a directory from the grid does.
    void open_start_directory(const std::string& path);
    // The directory the grid's rows were counted in (the current directory
    // before the first run).
    std::string grid_root() const;

    // Shows the scan in `file` (ncdu's export format) read-only, in place of
    // the live volumes, from its root; a file that is not a scan is told of
    // in a box and the window stays as it was. Once the event loop runs.
    void open_start_scan(const std::string& file);
    void open_scan(const std::string& file);
    // Back to the live volumes.
    void close_scan();
    bool showing_scan() const { return scan_.tree != nullptr; }

    // The desktop session ends (asked: a failed save is reported and refuses
    // the end) or the program is told to end (SIGTERM: no one may be there
    // to answer a box, so a failure goes to stderr and the program ends with
    // status 1; a settings file over the size limit is told of there too,
    // and is no failure). The settings are saved once (asked: through FormCloseQuery;
    // not again after a close during a run, which saved them), and FormClose
    // does not run; a run under way is stopped, and the program ends when
    // its handler returns. False when the save failed.
    enum class SessionEnd { asked, told };
    bool end_session(SessionEnd how);

public slots:
    void Update_Dir_Info_ButtonClick();
    void Stop_ButtonClick();
    void Exit_ButtonClick();
    void ExitOptionClick();
    void View_Readme_file_OptionClick();
    void View_Shareware_Catalog_OptionClick();
    void AboutOptionClick();
    void Largest_Files_OptionClick();
    // View menu "Map": opens the Map window, or brings it forward.
    void Map_OptionClick();
    // File menu "Open Scan..." and "Close Scan".
    void Open_Scan_OptionClick();
    void Close_Scan_OptionClick();
    void Sort_By_Dir_Name_RadioButtonClick(bool checked);
    void Sort_By_Dir_Size_RadioButtonClick(bool checked);
    void Sort_By_Num_Files_RadioButtonClick(bool checked);
    void Sort_Ascending_RadioButtonClick(bool checked);
    void Sort_Descending_RadioButtonClick(bool checked);

    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void commit_data(QSessionManager& manager);


    // Going into a directory from the grid, back up, and a row's menu.
    void Dir_Name_Size_StringGridRowOpened(int row);
    void Dir_Name_Size_StringGridUpRequested();
    void Dir_Name_Size_StringGridMenuRequested(int row, const QPoint& global_pos);
    // Move to Trash, from the row menu or the Delete key.
    void Dir_Name_Size_StringGridDeleteRequested(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs a handler that may pump. One asked for inside a sort's pump waits
    // until that sort has ended and then runs once.
    void run_handler(const char* request, std::function<void()> body);
    // Runs a handler at once, inside a sort's pump too: for those that move
    // no row (the Help items), which open as soon as they are chosen.
    void run_body(std::function<void()> body);
    void after_outermost_handler();
    void sort_by_key(bool checked, const char* request, int column, bool numeric);
    void sort_by_order(bool checked, const char* request);
    void run_held_back();
    void load_settings();
    void save_settings();
    void Set_Product_Texts();
    void Apply_Startup_Show_State();
    void add_shortcuts();
    void scale_to_font();
    void set_accessible_tree();
    // Makes `directory` current and runs; asked for during a run or sort,
    // it waits until that has ended (the latest such request wins).
    // `from` names a subdirectory to make the current row once counted.
    void change_directory_and_run(const std::string& directory, const std::string& from = {});
    void go_up_and_run();
    // The kept tree's index of `directory`, when the last count went through it; else kKeptNone.
    std::uint32_t kept_index(const std::string& directory) const;
    // Shows the rows of `directory` from the last count's kept tree, when
    // they are those a count would give; false when it must be counted.
    bool show_from_kept(const std::string& directory);
    // Whether a row may go to the Trash now: a subdirectory row of a
    // finished run, with no run or sort under way.
    bool trash_offered(int row) const;
    void move_row_to_trash(int row);
    void window_destroyed_from_outside();
    // The Largest Files window, when open, shows the current directory's.
    void update_largest_files();
    // The Map shows what the grid shows: its directory, its count, its current row.
    void follow_map();
    void map_row_chosen(const std::string& directory);
    void map_directory_opened(const std::string& directory);
    // Reads the scan file (again), and shows the directory at `relative`
    // within it, or its root when that is gone; false when it is no scan.
    bool read_scan(const std::string& file, const std::string& relative);
    void show_scan_dir(std::uint32_t at);
    std::string scan_relative(std::uint32_t at) const;
    std::string scan_path(std::uint32_t at) const;
    void scan_row_opened(int row);
    void scan_up();
    void set_live_controls_enabled(bool on);
    static analysis::CountOptions kept_count_options() {
        analysis::CountOptions options;
        options.keep_tree = true;
        return options;
    }

    std::unique_ptr<Ui::TMainForm1> ui_;
    FormScale scale_;
    help::TAboutBox* about_ = nullptr;
    analysis::ResultGrid grid_;
    // The host is given the run made after it: it asks the run nothing until a pump.
    WindowRunHost host_{*this, *ui_, grid_, analysis_};
    // Counts with the View menu's size, the rest as the report's defaults,
    // and keeps what it counted, to browse it.
    analysis::UsageAnalysis analysis_{grid_, host_, kept_count_options()};
    FormSettings settings_{*this, *ui_, scale_};

    // What every handler asks before it acts, and what waits for a sort.
    FormState state_{analysis_};
    bool told_settings_kept_ = false;  // the box for a file over the size limit, once
    std::unique_ptr<OutsideDestroyWatch> destroy_watch_;
    LargestFilesWindow* largest_files_ = nullptr;  // a child: made when first asked for
    std::unique_ptr<MapWindow> map_;
    std::vector<std::string> trashed_;  // folders moved to the Trash since the last count
    // The scan shown instead of the live volumes: its tree is null when none is.
    struct ShownScan {
        std::string file;
        std::shared_ptr<const analysis::KeptTree> tree;
        analysis::NcduMetadata meta;
        std::uint32_t at = 0;  // the directory whose rows the grid shows
    };
    ShownScan scan_;
    QAction* open_scan_option_ = nullptr;
    QAction* close_scan_option_ = nullptr;
};

}  // namespace app
