/*
 * Drives the About dialog through child widgets found by object name and reads back their texts,
 * geometry, flags and focus. The fixture points the memory reader at a meminfo file in its own
 * temporary tree, so a test sets the free percentage by rewriting that file and then checks when
 * the dialog picks it up. A modal run blocks its caller, so key presses and clicks meant for it
 * are queued on a zero timer before exec() is entered.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "help/about_box.h"
#include "tests/help/help_test_app.h"
#include "platform/free_resources.h"
#include "tests/support/temp_tree.h"

using namespace help;

namespace {

class AboutBox : public testing::Test {
protected:
    // The members are built before SetUp runs, so the box already exists when the path is
    // redirected. That is early enough because the percentage is read when the box is shown, not
    // when it is made.
    void SetUp() override {
        platform::set_meminfo_path(tree.path("meminfo"));
        free_percent(73);
    }
    // The path belongs to the process, not to the fixture, so it has to be put back before the
    // tree that holds the file is destroyed.
    void TearDown() override { platform::set_meminfo_path("/proc/meminfo"); }

    // With a total of 1000 kB one percent is 10 kB, so 73 is written as 730 kB available. MemFree
    // stays at 1 kB, which would show up as a far lower figure if the reader used that line
    // instead.
    void free_percent(int percent) {
        tree.write("meminfo",
                   "MemTotal: 1000 kB\nMemFree: 1 kB\nMemAvailable: " + std::to_string(percent * 10) + " kB\n");
    }
    // The search goes through nested panels too and gives null when no QLabel has the name, so
    // tests assert on the pointer where a missing label should fail cleanly.
    QLabel* label(const char* name) { return box.findChild<QLabel*>(name); }
    QPushButton* ok() { return box.findChild<QPushButton*>("OKButton"); }
    // Runs the box modally and presses `key` in it once it is up.
    int exec_and_press(Qt::Key key) {
        // The timer fires once exec() has started its event loop; a key sent before exec() would
        // arrive while the box is still closed.
        QTimer::singleShot(0, &box, [this, key] { QTest::keyClick(&box, key); });
        return box.exec();
    }

    TempTree tree;
    TAboutBox box;
};

TEST_F(AboutBox, HoldsItsStoredTextsUntilTheProductTextsAreSet) {
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_EQ(box.windowTitle(), "??");
    for (const char* name : {"ProductName", "Author_and_Date", "Developed_using", "Comments"}) {
        ASSERT_NE(label(name), nullptr) << name;
        EXPECT_EQ(label(name)->text(), "??") << name;
    }
    EXPECT_EQ(label("Label3")->text(), "Free System Resources :");
    EXPECT_EQ(label("Label4")->text(), "Free %");
}

TEST_F(AboutBox, ProductTexts) {
    box.set_product_texts();
    EXPECT_EQ(box.windowTitle(), "About Larchfield v1.0 ...");
    EXPECT_EQ(label("ProductName")->text(), "Larchfield v1.0");
    // Compares pointers: the accessor has to return the label in the form itself, not another one
    // with the same text.
    EXPECT_EQ(box.ProductName(), label("ProductName"));
    EXPECT_TRUE(label("Author_and_Date")->text().contains("Larchfield team"));
    EXPECT_TRUE(label("Author_and_Date")->text().contains("December 2026"));
    EXPECT_TRUE(label("Developed_using")->text().contains("C++"));
    EXPECT_TRUE(label("Developed_using")->text().contains("Qt 6"));
    EXPECT_EQ(label("Comments")->text(), "Send comments / bug reports to: larch@bugs.invalid");
}

// The height a label's text takes at the label's width, in the label's font.
int text_height(const QLabel& label) {
    const int flags = label.wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    // The rectangle is far taller than any label here, so wrapped lines have room and the result
    // is the height the text needs.
    return label.fontMetrics().boundingRect(QRect(0, 0, label.width(), 10000), flags, label.text()).height();
}

int text_width(const QLabel& label) { return label.fontMetrics().horizontalAdvance(label.text()); }

TEST_F(AboutBox, EveryTextFitsItsLabel) {
    box.set_product_texts();
    // Showing also replaces the stored "Free %" with a real percentage, so the text measured is
    // the one a user sees.
    box.show();
    for (QLabel* each : box.findChildren<QLabel*>()) {
        if (each->text().isEmpty()) continue;  // the picture
        const std::string name = each->objectName().toStdString();
        EXPECT_LE(text_height(*each), each->height()) << name;
        // A wrapping label may hold text longer than one line, so for it the height check above is
        // the one that counts.
        if (!each->wordWrap()) {
            EXPECT_LE(text_width(*each), each->width()) << name;
        }
        // A child's geometry() is in its parent's coordinates, the same frame as the parent's
        // rect().
        EXPECT_TRUE(each->parentWidget()->rect().contains(each->geometry())) << name << " leaves its panel";
    }
    box.hide();
}

// Lays the text out again at the label's own font and width to see where lines begin. The address
// is the end of the text and starts at index 32, so a line starting at 0 or 32 is fine, while one
// starting at 35 would have cut it.
TEST_F(AboutBox, TheContactAddressIsNeverSplitAcrossLines) {
    box.set_product_texts();
    const QLabel& comments = *label("Comments");
    const QString text = comments.text();
    const int address = text.indexOf("larch@");
    ASSERT_GE(address, 0);
    QTextLayout layout(text, comments.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine(), because it decides how much text
        // this line takes and so where the next one starts.
        line.setLineWidth(comments.width());
        EXPECT_FALSE(line.textStart() > address) << "a line starts inside the address at " << line.textStart();
    }
    layout.endLayout();
}

TEST_F(AboutBox, EveryShowingReadsTheFreeMemoryAgain) {
    box.show();
    EXPECT_EQ(label("Label4")->text(), "73%");
    box.hide();
    free_percent(100);
    box.show();
    EXPECT_EQ(label("Label4")->text(), "100%");
    // Three digits make the widest percentage, so this value is the one to test for clipping.
    EXPECT_GE(label("Label4")->width(), label("Label4")->sizeHint().width()) << "the percentage is cut";
    box.hide();
    free_percent(5);
    EXPECT_EQ(label("Label4")->text(), "100%") << "read while hidden";
    // A modal run counts as a showing as well, so the 5 written while the box was hidden appears
    // now.
    EXPECT_EQ(exec_and_press(Qt::Key_Return), QDialog::Accepted);
    EXPECT_EQ(label("Label4")->text(), "5%");
}

TEST_F(AboutBox, BecomingActiveAgainReadsTheFreeMemoryAgain) {
    QWidget other;
    box.show();
    box.activateWindow();
    // The window system grants activation some time after the request, so each switch is waited
    // for before the label is read.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(label("Label4")->text(), "73%");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    free_percent(40);
    // The file already says 40 here; an unchanged label shows that the reading is tied to
    // activation.
    EXPECT_EQ(label("Label4")->text(), "73%") << "read while another window was active";
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(label("Label4")->text(), "40%");
    box.hide();
}

TEST_F(AboutBox, EscapeDoesNotCloseIt) {
    // Starts as false so that the test also fails if the queued steps do not run.
    bool open_after_escape = false;
    QTimer::singleShot(0, &box, [&] {
        QTest::keyClick(&box, Qt::Key_Escape);
        // Escape is sent to the button as well, because with the focus there it is the widget that
        // receives real key presses.
        QTest::keyClick(ok(), Qt::Key_Escape);
        open_after_escape = box.isVisible();
        // Ends the modal loop; without it exec() would not return.
        QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_TRUE(open_after_escape);
}

struct LabelGeometry {
    const char* name;
    QRect rect;
    bool word_wrap;
};

// Adds a parameter to the existing fixture, so each row of the table gets a fresh box.
class AboutBoxLabel : public AboutBox, public testing::WithParamInterface<LabelGeometry> {};

TEST_P(AboutBoxLabel, StandsWhereTheFormSays) {
    const LabelGeometry& expected = GetParam();
    ASSERT_NE(label(expected.name), nullptr);
    EXPECT_EQ(label(expected.name)->geometry(), expected.rect);
    EXPECT_EQ(label(expected.name)->wordWrap(), expected.word_wrap);
}

INSTANTIATE_TEST_SUITE_P(Form, AboutBoxLabel,
                         testing::Values(LabelGeometry{"ProductName", QRect(88, 16, 217, 13), false},
                                         LabelGeometry{"Author_and_Date", QRect(88, 40, 225, 13), false},
                                         LabelGeometry{"Developed_using", QRect(8, 88, 305, 13), true},
                                         LabelGeometry{"Comments", QRect(8, 160, 305, 13), true}),
                         [](const testing::TestParamInfo<LabelGeometry>& info) {
                             // GoogleTest accepts letters, digits and underscores in a generated
                             // name, which these object names satisfy.
                             return std::string(info.param.name);
                         });

TEST_F(AboutBox, OkIsTheDefaultButtonAndHasTheFocus) {
    ASSERT_NE(ok(), nullptr);
    EXPECT_TRUE(ok()->isDefault());
    EXPECT_FALSE(ok()->icon().isNull());
    // With no other widget taking the focus, neither Tab nor a click can move it away from OK.
    for (QWidget* child : box.findChildren<QWidget*>()) {
        if (child != ok()) {
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->objectName().toStdString();
        }
    }
    box.show();
    EXPECT_EQ(box.focusWidget(), ok());
    box.hide();
}

TEST_F(AboutBox, EnterAndTheOkButtonCloseIt) {
    EXPECT_EQ(exec_and_press(Qt::Key_Return), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
    // The second modal run also shows that a closed box can be opened again.
    QTimer::singleShot(0, &box, [this] { QTest::mouseClick(ok(), Qt::LeftButton); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

TEST_F(AboutBox, EveryShowingIsPlacedByItsOwner) {
    int placed = 0;
    // Captures a local by reference, so the box must not be shown again after this test body has
    // ended.
    box.set_placement([&](QWidget& window) {
        EXPECT_EQ(&window, &box);
        ++placed;
    });
    box.show();
    box.hide();
    box.show();
    box.hide();
    EXPECT_EQ(placed, 2);
}

TEST_F(AboutBox, IsAFixedDialogWithoutBorderIcons) {
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(box.minimumSize(), QSize(339, 284));
    EXPECT_EQ(box.maximumSize(), QSize(339, 284));
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
}

TEST_F(AboutBox, ThePictureIsDrawnAndIsTheOnlyThingWithATip) {
    QLabel* icon = label("ProgramIcon");
    ASSERT_NE(icon, nullptr);
    ASSERT_FALSE(icon->pixmap().isNull()) << "the picture did not load";
    EXPECT_EQ(icon->pixmap().size(), QSize(171, 152));
    // The label stretches the picture to its own size, so the pixmap may differ in size from the
    // label.
    EXPECT_TRUE(icon->hasScaledContents());
    EXPECT_EQ(icon->toolTip(), "Hey, don't poke me there !!");
    for (QWidget* child : box.findChildren<QWidget*>()) {
        if (child != icon) {
            EXPECT_TRUE(child->toolTip().isEmpty()) << child->objectName().toStdString();
        }
    }
}

}  // namespace
