// What a screen reader is told about the main window: the sort choices are
// radio buttons, the unlabelled controls have names, and the stop flag's
// check box, never shown, is not there at all.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/main_form.h"
#include "tests/app/window_fixture.h"

using namespace app;

namespace {

// SetUp runs before each test, so every case starts with a newly built form and a radio button
// checked in one test is not still checked on the next one's widgets.
class Accessibility : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        form = std::make_unique<TMainForm1>();
    }
    // Qt keeps the interface in its own cache and owns it: callers hold a bare pointer, must not
    // delete it, and may use it only while the form lives.
    QAccessibleInterface* of(const char* name) const {
        return QAccessible::queryAccessibleInterface(find_control<QWidget>(form.get(), name));
    }
};

// Every object reached from `node` through the children lists.
void collect(QAccessibleInterface* node, std::set<QObject*>& reached, int depth = 0) {
    // The root is depth 0, so nodes down to depth 8 are recorded and anything deeper is ignored;
    // the limit also ends the walk if the lists ever formed a loop. A node without an object is
    // not recorded, but its children are still visited.
    if (!node || depth > 8) return;
    if (node->object()) reached.insert(node->object());
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), reached, depth + 1);
}

struct RadioCase {
    const char* name;
    const char* text;
};

class SortChoice : public Accessibility, public testing::WithParamInterface<RadioCase> {};

TEST_P(SortChoice, IsARadioButtonNamedByItsText) {
    QAccessibleInterface* radio = of(GetParam().name);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->role(), QAccessible::RadioButton);
    EXPECT_EQ(radio->text(QAccessible::Name), GetParam().text);
    EXPECT_TRUE(radio->state().checkable);
    // The expected state is read from the widget itself, so the check holds for whichever button
    // is checked at the start.
    const bool checked = find_control<QAbstractButton>(form.get(), GetParam().name)->isChecked();
    EXPECT_EQ(radio->state().checked, checked);
}

// The control's name also becomes the end of the test's name, as in
// IsARadioButtonNamedByItsText/Sort_Ascending_RadioButton, so names here must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, SortChoice,
                         testing::Values(RadioCase{"Sort_By_Dir_Name_RadioButton", "by Dir Name"},
                                         RadioCase{"Sort_By_Dir_Size_RadioButton", "by Dir Size"},
                                         RadioCase{"Sort_By_Num_Files_RadioButton", "by Num of Files"},
                                         RadioCase{"Sort_Ascending_RadioButton", "Ascending"},
                                         RadioCase{"Sort_Descending_RadioButton", "Descending"}),
                         [](const testing::TestParamInfo<RadioCase>& info) { return info.param.name; });

// Its action checks it as a click does, and the group follows; doing it
// again leaves it checked.
TEST_F(Accessibility, ARadioButtonsActionChecksItAndNeverUnchecksIt) {
    QAccessibleInterface* size = of("Sort_By_Dir_Size_RadioButton");
    QAccessibleActionInterface* actions = size->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The second pass acts on a button that is already checked, the case in which a plain toggle
    // would clear it.
    for (int times = 0; times < 2; ++times) {
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(size->state().checked);
        EXPECT_FALSE(of("Sort_By_Dir_Name_RadioButton")->state().checked);
    }
}

struct NameCase {
    const char* control;
    const char* name;
};

class UnlabelledControl : public Accessibility, public testing::WithParamInterface<NameCase> {};

TEST_P(UnlabelledControl, HasAName) { EXPECT_EQ(of(GetParam().control)->text(QAccessible::Name), GetParam().name); }

// With no naming function given, these cases are numbered /0 to /3 in the order listed, so one
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(All, UnlabelledControl,
                         testing::Values(NameCase{"Dir_Name_Size_StringGrid", "Sub-directory sizes"},
                                         NameCase{"DirectoryListBox1", "Directory tree"},
                                         NameCase{"GroupBox1", "Sort by"}, NameCase{"GroupBox2", "Sort order"}));

TEST_F(Accessibility, TheStopFlagIsNotInTheTree) {
    // Holds object addresses, so the checks below compare the widgets themselves and not their
    // names or texts.
    std::set<QObject*> reached;
    collect(QAccessible::queryAccessibleInterface(form.get()), reached);
    EXPECT_FALSE(reached.count(find_control<QWidget>(form.get(), "Stop_Everything_CheckBox")));
    // The walk does reach its neighbours.
    EXPECT_TRUE(reached.count(find_control<QWidget>(form.get(), "Exit_Button")));
    EXPECT_TRUE(reached.count(find_control<QWidget>(form.get(), "Sort_Descending_RadioButton")));
    EXPECT_TRUE(reached.count(find_control<QWidget>(form.get(), "Dir_Name_Size_StringGrid")));
}

// Every child a container lists knows its place in the list, as tools check.
TEST_F(Accessibility, EveryChildKnowsItsIndex) {
    QAccessibleInterface* client = QAccessible::queryAccessibleInterface(form->centralWidget());
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_GT(client->childCount(), 0);
    for (int i = 0; i < client->childCount(); ++i) {
        QAccessibleInterface* child = client->child(i);
        ASSERT_NE(child, nullptr) << i;
        // Goes from index to child and back to the index; a container that counts its children
        // differently in the two calls fails here.
        EXPECT_EQ(client->indexOfChild(child), i);
        // Comparing pointers is enough, because Qt hands out the same cached interface for a
        // widget each time it is asked.
        EXPECT_EQ(child->parent(), client);
    }
}

}  // namespace
