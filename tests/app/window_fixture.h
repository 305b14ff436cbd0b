// One application object for a widget test program: TApplication, so that
// the default error report is in force, on whatever platform CTest chose.
// The main window's controls are found by their names, as the window's
// users reach them, not through the form's generated code.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/directory_list_box.h"
#include "app/drive_combo_box.h"
#include "app/main_form.h"
#include "app/radio_button.h"
#include "app/string_grid.h"
#include "app/info_box.h"
#include "tests/support/temp_tree.h"

inline app::TApplication& test_application() {
    static int argc = 1;
    static char name[] = "larchfield-test";
    static char* argv[] = {name, nullptr};
    static app::TApplication* app = [] {
        auto* a = new app::TApplication(argc, argv);  // outlives every widget
        a->setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

template <typename T>
T* find_control(const QObject* form, const char* name) {
    T* control = form->findChild<T*>(name);
    if (!control) throw std::logic_error(std::string("no control named ") + name);
    return control;
}

struct MainFormControls {
    explicit MainFormControls(const QObject* form)
        : Current_Drive_Dir_Label(find_control<QLabel>(form, "Current_Drive_Dir_Label")),
          Current_File_Label(find_control<QLabel>(form, "Current_File_Label")),
          Run_Summary_Label(find_control<QLabel>(form, "Run_Summary_Label")),
          DriveComboBox1(find_control<app::TDriveComboBox>(form, "DriveComboBox1")),
          Dir_Name_Size_StringGrid(find_control<app::TStringGrid>(form, "Dir_Name_Size_StringGrid")),
          Sort_By_Dir_Name_RadioButton(find_control<app::TRadioButton>(form, "Sort_By_Dir_Name_RadioButton")),
          Sort_By_Dir_Size_RadioButton(find_control<app::TRadioButton>(form, "Sort_By_Dir_Size_RadioButton")),
          Sort_By_Num_Files_RadioButton(find_control<app::TRadioButton>(form, "Sort_By_Num_Files_RadioButton")),
          Sort_Ascending_RadioButton(find_control<app::TRadioButton>(form, "Sort_Ascending_RadioButton")),
          Sort_Descending_RadioButton(find_control<app::TRadioButton>(form, "Sort_Descending_RadioButton")),
          Update_Dir_Info_Button(find_control<QPushButton>(form, "Update_Dir_Info_Button")),
          Stop_Button(find_control<QPushButton>(form, "Stop_Button")),
          Exit_Button(find_control<QPushButton>(form, "Exit_Button")),
          Stop_Everything_CheckBox(find_control<QCheckBox>(form, "Stop_Everything_CheckBox")),
          AboutOption(find_control<QAction>(form, "AboutOption")) {}

    QLabel* Current_Drive_Dir_Label;
    QLabel* Current_File_Label;
    QLabel* Run_Summary_Label;
    app::TDriveComboBox* DriveComboBox1;
    app::TStringGrid* Dir_Name_Size_StringGrid;
    app::TRadioButton* Sort_By_Dir_Name_RadioButton;
    app::TRadioButton* Sort_By_Dir_Size_RadioButton;
    app::TRadioButton* Sort_By_Num_Files_RadioButton;
    app::TRadioButton* Sort_Ascending_RadioButton;
    app::TRadioButton* Sort_Descending_RadioButton;
    QPushButton* Update_Dir_Info_Button;
    QPushButton* Stop_Button;
    QPushButton* Exit_Button;
    QCheckBox* Stop_Everything_CheckBox;
    QAction* AboutOption;
};

// What every main-window test shares: a settings folder of its own, the error
// and information boxes caught rather than shown, a tree to count. SetUp of
// the test fills the tree and makes the form.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        test_application();
        setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
        app::error_report_hook = [this](const QString& m) { errors.push_back(m.toStdString()); };
        app::information_box_hook = [this](const QString& m) { infos.push_back(m.toStdString()); };
    }
    void TearDown() override {
        app::error_report_hook = nullptr;
        app::information_box_hook = nullptr;
        form.reset();
    }
    MainFormControls ui() { return MainFormControls(form.get()); }
    // The grid's gestures and what the window says, as the browsing tests read them.
    void double_click_parent_row() {
        const analysis::ResultGrid& cells = form->grid();
        app::TStringGrid* grid = ui().Dir_Name_Size_StringGrid;
        for (int row = analysis::kFirstDataRow; row < cells.RowCount(); ++row)
            if (cells.info(row).kind == analysis::RowKind::Parent) {
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->cell_rect(0, row).center());
                return;
            }
        FAIL() << "no parent row";
    }
    // The small tree the form and map tests count: a file of the root's own
    // and three subdirectories of different sizes, one two levels deep.
    void fill_sample_tree() {
        tree.file("own", 2048);
        tree.file("big/a", 30 * 1024);
        tree.file("big/b", 10 * 1024);
        tree.file("small/c", 1024);
        tree.file("mid/d/e", 8 * 1024);
    }
    std::string label_path() { return ui().Current_Drive_Dir_Label->property("fullPath").toByteArray().toStdString(); }
    std::string summary() { return form->run_host().run_summary_text().toStdString(); }

    TempTree config;
    TempTree tree;
    std::unique_ptr<app::TMainForm1> form;
    std::vector<std::string> errors, infos;
};
