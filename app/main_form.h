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
class OutsideDestroyWatch;
class QSessionManager;
class TAboutBox;

class TMainForm1 : public QMainWindow, public RunHost, public SettingsWindow {
    Q_OBJECT
public:
    explicit TMainForm1(QWidget* parent = nullptr);
    ~TMainForm1() override;

    void SetAboutBox(TAboutBox* about) { about_ = about; }
    Ui::TMainForm1& Form() { return *ui; }
    ResultGrid& Grid() { return grid_; }
    UsageAnalysis& Analysis() { return analysis_; }

    // The pump dispatches at most once per interval and returns at once
    // otherwise, so counting runs at file-system speed. Tests set 0 and a
    // hook that acts at the Nth pump.
    void SetPumpInterval(std::chrono::nanoseconds interval) { pump_interval_ = interval; }
    void SetPumpHook(std::function<void(int pump)> hook) { pump_hook_ = std::move(hook); }
    // The longest time between two dispatches of the last run's pump.
    std::chrono::nanoseconds LongestPumpGap() const { return longest_gap_; }

    // Once the event loop runs: makes `path` the current directory and
    // counts it, as going into a directory from the grid does.
    void Open_Start_Directory(const std::string& path);
    // The directory the grid's rows were counted in (the current directory
    // before the first run).
    std::string Grid_Root() const;

    // RunHost
    bool StopFlag() const override;
    void SetStopFlag(bool on) override;
    void Pump() override;
    void NoteFile(std::string_view dir, std::string_view name, std::int64_t size) override;
    void EnterBusy() override;
    void ShowProgress() override;
    void LeaveBusy() override;
    std::string RootDirectory() override;
    SortChoice CurrentSortChoice() const override;
    DirLists& Lists() override { return lists_; }

    // SettingsWindow
    void SetWindowTop(int top) override;
    void SetWindowLeft(int left) override;
    void SetWindowWidth(int width) override;
    void SetWindowHeight(int height) override;
    int WindowTop() const override;
    int WindowLeft() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    bool RadioChecked(const std::string& name) const override;
    void SetRadioChecked(const std::string& name, bool checked) override;
    std::string Drive() const override;
    void SetDrive(const std::string& mount_path) override;
    std::string Directory() const override;
    void SetDirectory(const std::string& path) override;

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
    void CommitData(QSessionManager& manager);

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
    void Run_Handler(const char* request, std::function<void()> body);
    void After_Outermost_Handler();
    void Sort_By_Key(bool checked, const char* request, int column, bool numeric);
    void Run_Held_Back();
    void Load_Settings();
    void Save_Settings();
    void Set_Product_Texts();
    void Apply_Startup_Show_State();
    void Dispatch();
    void Add_Shortcuts();
    // Makes `directory` current and runs; asked for during a run or sort,
    // it waits until that has ended (the latest such request wins).
    void Change_Directory_And_Run(const std::string& directory);
    void Go_Up_And_Run();
    QRect Frame() const;
    void Window_Destroyed_From_Outside();

    std::unique_ptr<Ui::TMainForm1> ui;
    TAboutBox* about_ = nullptr;
    ResultGrid grid_;
    DirLists lists_;
    UsageAnalysis analysis_{grid_, *this};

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
