// The main window: the volume and directory choosers, the result grid, the
// sort choices, the buttons and the menu. It hosts the usage run (the stop
// flag, the message pump, the progress label, the busy state, the directory
// lists) and owns everything a run works on for the program's whole life.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/usage_analysis.h"
#include "settings/window_settings.h"

namespace Ui {
class TMainForm1;
}
class QPoint;
class QRadioButton;
class QSessionManager;
namespace help {
class TAboutBox;
}

namespace app {

class OutsideDestroyWatch;

class TMainForm1 : public QMainWindow, public analysis::RunHost, public settings::SettingsWindow {
    Q_OBJECT
public:
    explicit TMainForm1(QWidget* parent = nullptr);
    ~TMainForm1() override;

    // The box the About option shows; the form places it as it opens.
    void set_about_box(help::TAboutBox* about);
    analysis::ResultGrid& grid() { return grid_; }
    analysis::UsageAnalysis& analysis() { return analysis_; }

    // The pump dispatches at most once per interval and returns at once
    // otherwise, so counting runs at file-system speed. Tests set 0 and a
    // hook that acts at the Nth pump.
    void set_pump_interval(std::chrono::nanoseconds interval) { pump_interval_ = interval; }
    void set_pump_hook(std::function<void(int pump)> hook) { pump_hook_ = std::move(hook); }
    // The longest time between two dispatches of the last run's pump.
    std::chrono::nanoseconds longest_pump_gap() const { return longest_gap_; }

    // Once the event loop runs: makes `path` the current directory and
    // counts it, as going into a directory from the grid does.
    void open_start_directory(const std::string& path);
    // The directory the grid's rows were counted in (the current directory
    // before the first run).
    std::string grid_root() const;

    // RunHost
    bool stop_flag() const override;
    void set_stop_flag(bool on) override;
    void pump() override;
    void note_file(std::string_view dir, std::string_view name, std::int64_t size) override;
    bool note_wanted() override;
    void enter_busy() override;
    void show_progress() override;
    void leave_busy() override;
    std::string root_directory() override;
    analysis::SortChoice current_sort_choice() const override;
    analysis::DirLists& dir_lists() override { return lists_; }

    // SettingsWindow
    void set_window_top(int top) override;
    void set_window_left(int left) override;
    void set_window_width(int width) override;
    void set_window_height(int height) override;
    int window_top() const override;
    int window_left() const override;
    int client_width() const override;
    int client_height() const override;
    bool radio_checked(const std::string& name) const override;
    void set_radio_checked(const std::string& name, bool checked) override;
    std::string drive() const override;
    void set_drive(const std::string& mount_path) override;
    std::string directory() const override;
    void set_directory(const std::string& path) override;

public slots:
    void Update_Dir_Info_ButtonClick();
    void Stop_ButtonClick();
    void Exit_ButtonClick();
    void ExitOptionClick();
    void View_Readme_file_OptionClick();
    void View_Shareware_Catalog_OptionClick();
    void AboutOptionClick();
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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs a handler that may pump. One asked for inside a sort's pump waits
    // until that sort has ended and then runs once.
    void run_handler(const char* request, std::function<void()> body);
    void after_outermost_handler();
    // Holds a handler back until the run or sort under way has ended: one
    // held request runs once, or with its latest body when `latest_wins`.
    void hold_back(const char* request, std::function<void()> body, bool latest_wins);
    void sort_by_key(bool checked, const char* request, int column, bool numeric);
    void sort_by_order(bool checked, const char* request);
    void run_held_back();
    void load_settings();
    void save_settings();
    void Set_Product_Texts();
    void Apply_Startup_Show_State();
    void dispatch();
    void add_shortcuts();
    // Makes `directory` current and runs; asked for during a run or sort,
    // it waits until that has ended (the latest such request wins).
    void change_directory_and_run(const std::string& directory);
    void go_up_and_run();
    QRect frame_rect() const;
    QRadioButton* radio_button(const std::string& name) const;
    // Sets one edge or extent of the frame and keeps the rest.
    void set_frame_part(void (QRect::*set)(int), int value);
    void window_destroyed_from_outside();

    std::unique_ptr<Ui::TMainForm1> ui_;
    help::TAboutBox* about_ = nullptr;
    analysis::ResultGrid grid_;
    analysis::DirLists lists_;
    analysis::UsageAnalysis analysis_{grid_, *this};

    int handler_depth_ = 0;
    std::vector<std::pair<std::string, std::function<void()>>> held_back_;
    bool close_pending_ = false;
    bool finishing_close_ = false;
    bool shown_once_ = false;
    std::string grid_root_;

    std::string last_file_;
    std::chrono::nanoseconds pump_interval_ = std::chrono::milliseconds(15);
    std::chrono::steady_clock::time_point last_dispatch_{};
    std::chrono::nanoseconds longest_gap_{0};
    std::function<void(int)> pump_hook_;
    int pumps_ = 0;
    std::unique_ptr<OutsideDestroyWatch> destroy_watch_;
    bool native_window_gone_ = false;
    mutable QMargins frame_margins_;
};

}  // namespace app
