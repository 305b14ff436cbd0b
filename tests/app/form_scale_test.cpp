// The window and the About box at desktop fonts other than the one they were
// laid out for: every text fits its control, and at the design font nothing
// has moved.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/directory_list_box.h"
#include "app/form_scale.h"
#include "app/main_form.h"
#include "app/string_grid.h"
#include "help/about_box.h"
#include "tests/app/window_fixture.h"

using namespace app;

namespace {

std::string name_of(const QWidget& w) { return w.objectName().toStdString(); }

// Asks the style which part of the button is left for its contents once frame and indicator are
// taken off. The option is filled in by hand because the buttons' own initStyleOption is
// protected.
QRect button_text_room(const QAbstractButton& button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    return button.style()->subElementRect(element, &option, &button);
}

// Every control of `form` whose text does not fit it, and how.
std::vector<std::string> cut_texts(const QWidget& form) {
    std::vector<std::string> cut;
    // A dimension that does not matter for a control is passed as 0 and so cannot fail.
    auto check = [&](const QWidget& w, int text_width, int text_height, const QRect& room) {
        if (text_width > room.width() || text_height > room.height())
            cut.push_back(name_of(w) + ": text " + std::to_string(text_width) + "x" + std::to_string(text_height) +
                          " in " + std::to_string(room.width()) + "x" + std::to_string(room.height()));
    };
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        if (w->isHidden()) continue;  // never shown (the stop flag) or not now (the progress label)
        const QFontMetrics metrics = w->fontMetrics();
        if (const auto* radio = qobject_cast<const QRadioButton*>(w)) {
            check(*w, metrics.horizontalAdvance(radio->text()), metrics.height(),
                  button_text_room(*radio, QStyle::SE_RadioButtonContents));
        } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            // An icon takes its own width plus a gap of 4 pixels from the room for the text.
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            check(*w, metrics.horizontalAdvance(button->text()) + icon, metrics.height(),
                  button_text_room(*button, QStyle::SE_PushButtonContents));
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty()) continue;  // a picture
            const QRect room = label->contentsRect();
            // Wrapped text adapts to any width, so what counts is the height it needs at the width
            // it has.
            if (label->wordWrap()) check(*w, 0, label->heightForWidth(room.width()), room);
            else check(*w, metrics.horizontalAdvance(label->text()), metrics.height(), room);
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            // Only the title's width is compared; its height is left out by passing 0.
            check(*w, metrics.horizontalAdvance(group->title()), 0, group->contentsRect());
        } else if (const auto* grid = qobject_cast<const TStringGrid*>(w)) {
            // Row 0 holds the column titles; the rows below it are not measured.
            for (int col = 0; col < grid->ColCount(); ++col) {
                const QRect cell = grid->cell_rect(col, 0).adjusted(2, 0, -2, 0);  // the text's indent
                check(*w, metrics.horizontalAdvance(grid->cell_text(col, 0)), metrics.height(), cell);
            }
        } else if (const auto* list = qobject_cast<const TDirectoryListBox*>(w)) {
            // Only the row height is tested, against a rectangle one pixel wide, so a long
            // directory name does not count as cut. An empty list has no row to ask.
            if (list->count() > 0) check(*w, 0, metrics.height(), QRect(0, 0, 1, list->sizeHintForRow(0)));
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            check(*w, 0, metrics.height(), combo->contentsRect());
        }
    }
    return cut;
}

// Controls that reach out of their parent: cut off, whatever their text.
std::vector<std::string> controls_outside(const QWidget& parent) {
    // Looks at direct children only, because a child's geometry is relative to its own parent;
    // containers are then entered by recursion, each judged against its own rectangle.
    std::vector<std::string> outside;
    for (const QWidget* w : parent.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Windows have screen positions rather than positions in the parent, and widgets that are
        // unnamed or named "qt_..." are not the form's own controls.
        if (w->isWindow() || w->objectName().startsWith("qt_") || w->objectName().isEmpty()) continue;
        if (!parent.rect().contains(w->geometry())) outside.push_back(name_of(*w) + " leaves " + name_of(parent));
        // The class name is compared exactly so that plain frames are entered but subclasses of
        // QFrame, such as QLabel, are not.
        if (qobject_cast<const QGroupBox*>(w) || w->metaObject()->className() == QStringLiteral("QFrame")) {
            const std::vector<std::string> inner = controls_outside(*w);
            outside.insert(outside.end(), inner.begin(), inner.end());
        }
    }
    return outside;
}

// The newline in front ties the key to the start of a line, so it cannot match the tail of a
// longer key; a key on the very first line is not found. The 2 skips that newline and the "=": in
// "[]\nwindow_ClientWidth=640" the match is at 2, the key has 18 characters and the number starts
// at 22. A missing key gives -1.
int ini_int(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 2);
}

// The application font is shared by the whole process, so it is saved before each test and put
// back after it; otherwise one test's size would carry over into the next.
class FormFont : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        default_font = QApplication::font();
    }
    // The font is restored last, after the base class has torn down, and the About box goes before
    // that.
    void TearDown() override {
        about.reset();
        MainWindowTest::TearDown();
        QApplication::setFont(default_font);
    }
    // The font has to be set before the windows are constructed, as they are to be built at its
    // scale. Events are processed after show() so that pending layout is done before a test
    // measures anything.
    void make_form(const QFont& font) {
        QApplication::setFont(font);
        form = std::make_unique<TMainForm1>();
        about = std::make_unique<help::TAboutBox>();
        form->set_about_box(about.get());
        form->show();
        QApplication::processEvents();
        form->settings_window().set_directory(tree.root());
        form->FormActivate();  // the column titles
        about->set_product_texts();
    }
    // Starts from the current application font and replaces only family and size, so its other
    // attributes carry over.
    static QFont at_points(double points) {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setPointSizeF(points);
        return font;
    }

    QFont default_font;
    std::unique_ptr<help::TAboutBox> about;
};

class FormAtFontSize : public FormFont, public testing::WithParamInterface<double> {};

TEST_P(FormAtFontSize, EveryTextFitsItsControl) {
    tree.dir("a folder with a name long enough to be cut");
    make_form(at_points(GetParam()));
    EXPECT_EQ(cut_texts(*form), std::vector<std::string>{});
    EXPECT_EQ(controls_outside(*form->centralWidget()), std::vector<std::string>{});

    // Shown and given its events first, so that it is measured as it appears on screen.
    about->show();
    QApplication::processEvents();
    EXPECT_EQ(cut_texts(*about), std::vector<std::string>{});
    EXPECT_EQ(controls_outside(*about), std::vector<std::string>{});
    about->hide();
}

// The values lie on both sides of 9 points, the design size, to cover unscaled as well as enlarged
// forms.
INSTANTIATE_TEST_SUITE_P(Points, FormAtFontSize, testing::Values(7.0, 9.0, 10.0, 11.0, 12.0, 14.0, 18.0));

struct DesignRect {
    // Looked up as the object name; the rectangle is relative to the control's parent, which is
    // why two labels in different containers can share one.
    const char* name;
    QRect rect;
};

// As laid out: a sample from each level of the form.
const DesignRect kMainFormRects[] = {
    {"Current_Drive_Dir_Label", {4, 12, 573, 16}},
    {"DriveComboBox1", {4, 36, 153, 22}},
    {"DirectoryListBox1", {4, 56, 153, 157}},
    {"Dir_Name_Size_StringGrid", {164, 36, 413, 177}},
    {"GroupBox3", {4, 216, 573, 59}},
    {"Current_File_Label", {160, 0, 413, 16}},
    {"Run_Summary_Label", {160, 0, 413, 16}},
    {"Sort_Descending_RadioButton", {104, 16, 93, 17}},
    {"Exit_Button", {388, 280, 89, 27}},
};
const DesignRect kAboutBoxRects[] = {
    {"Panel1", {8, 8, 321, 233}},
    {"ProgramIcon", {8, 8, 65, 57}},
    {"OKButton", {131, 250, 77, 27}},
};

// Fonts are made once the application is there.
struct UnmovedCase {
    // Becomes part of the test's name through the generator below, so it has to be unique and made
    // of letters, digits or underscores.
    const char* what;
    int points;  // 0: the size is in pixels
    int pixels;
};

class FormUnmoved : public FormFont, public testing::WithParamInterface<UnmovedCase> {};

TEST_P(FormUnmoved, AtTheDesignFontOrASmallerOneNothingMoves) {
    QFont font(QStringLiteral("Sans Serif"));
    if (GetParam().points > 0) font.setPointSize(GetParam().points);
    else font.setPixelSize(GetParam().pixels);
    make_form(font);
    for (const DesignRect& each : kMainFormRects)
        EXPECT_EQ(find_control<QWidget>(form.get(), each.name)->geometry(), each.rect) << each.name;
    const TStringGrid* grid = find_control<TStringGrid>(form.get(), "Dir_Name_Size_StringGrid");
    // Columns and rows are not child widgets, so the geometry checks above do not cover them.
    EXPECT_EQ((std::vector<int>{grid->col_width(0), grid->col_width(1), grid->col_width(2)}),
              (std::vector<int>{171, 123, 91}));
    EXPECT_EQ(grid->row_height(), 24);
    EXPECT_EQ(form->frameGeometry().size(), QSize(593, 357));
    for (const DesignRect& each : kAboutBoxRects)
        EXPECT_EQ(find_control<QWidget>(about.get(), each.name)->geometry(), each.rect) << each.name;
    EXPECT_EQ(about->size(), QSize(339, 284));
}

// At 96 dots per inch, 12 pixels equal 9 points (9 * 96 / 72), so a size given in pixels is
// checked alongside one given in points. Seven points shows that a smaller font does not shrink
// the form.
INSTANTIATE_TEST_SUITE_P(Fonts, FormUnmoved,
                         testing::Values(UnmovedCase{"NinePoints", 9, 0}, UnmovedCase{"TwelvePixels", 0, 12},
                                         UnmovedCase{"SevenPoints", 7, 0}),
                         [](const testing::TestParamInfo<UnmovedCase>& info) { return info.param.what; });

// From 9 to 14 points is a ratio of about 1.56; the bound of 1.3 leaves room for font metrics that
// do not grow exactly in step.
TEST_F(FormFont, ALargerFontScalesAcrossByWidthAndDownByHeight) {
    make_form(at_points(14));
    const FormScale scale = scale_for_font(QApplication::font());
    ASSERT_GT(scale.x, 1.3);
    ASSERT_GT(scale.y, 1.3);
    const QRect exit = find_control<QWidget>(form.get(), "Exit_Button")->geometry();
    EXPECT_EQ(exit, scale.rect(QRect(388, 280, 89, 27)));
    EXPECT_EQ(about->size(), scale.size(QSize(339, 284)));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());  // still a fixed dialog

    // Resizing moves nothing.
    form->resize(form->size() + QSize(200, 150));
    QApplication::processEvents();
    EXPECT_EQ(find_control<QWidget>(form.get(), "Exit_Button")->geometry(), exit);
}

// The stored size means the same window at any font: the file a window
// writes after reading the same file holds the same size at 14 pt as at the
// design font, not one grown by the font's ratio.
TEST_F(FormFont, TheStoredSizeKeepsItsMeaningAtAnotherFont) {
    // Writes the same input before each run, so what the first window saves does not feed the
    // second. The size on screen is taken before close(), and the file is read after it, once the
    // window has stored its size. Both windows are then released so that the next call starts
    // afresh.
    auto saved_size = [&](double points) {
        config.write("larchfld.ini", "[]\nwindow_Width=640\nwindow_Height=400\n");
        make_form(at_points(points));
        const QSize shown = form->size();
        form->close();
        const std::string saved = config.read("larchfld.ini");
        about.reset();
        form.reset();
        return std::pair(shown, QSize(ini_int(saved, "window_ClientWidth"), ini_int(saved, "window_ClientHeight")));
    };
    const auto [design_shown, design_saved] = saved_size(9);
    const auto [large_shown, large_saved] = saved_size(14);
    // The application still has the 14-point font from the second call, so this is the scale of
    // the larger window.
    const FormScale scale = scale_for_font(QApplication::font());
    EXPECT_EQ(large_shown, scale.size(design_shown));
    // Scaling up and back down rounds to whole pixels, hence the tolerance of one.
    EXPECT_NEAR(large_saved.width(), design_saved.width(), 1);
    EXPECT_NEAR(large_saved.height(), design_saved.height(), 3);  // the menu bar sizes itself to the font
}

}  // namespace
