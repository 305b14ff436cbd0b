/*
 * Checks window placement by showing or placing real widgets and measuring their frames against
 * the screen's available area. The about box must be back at the centre at each showing, and a
 * tool window must fit on the screen without overlapping its owner.
 */
#include <gtest/gtest.h>

#include <QScreen>

#include "app/window_placement.h"
#include "help/about_box.h"
#include "tests/app/window_fixture.h"

namespace {

TEST(AboutBoxPlacement, OpensCentredOnTheScreenEveryTime) {
    test_application();
    help::TAboutBox box;
    box.set_placement(app::centre_with_title_only);
    const QPoint centre = box.screen()->availableGeometry().center();
    box.show();
    EXPECT_LE((box.frameGeometry().center() - centre).manhattanLength(), 2);
    box.hide();
    // Moving the hidden box to the corner first gives the second check its force: a box centred at
    // its first showing alone would fail here.
    box.move(0, 0);
    box.show();
    EXPECT_LE((box.frameGeometry().center() - centre).manhattanLength(), 2);
    box.hide();
}

// A tool window stands beside its owner where the screen has room, so that
// without a window manager it never hides the main window.
TEST(ToolWindowPlacement, BesideTheOwnerWhereItFits) {
    test_application();
    QWidget owner;
    QWidget tool(&owner, Qt::Window);
    const QRect area = owner.screen()->availableGeometry();
    struct Case {
        QRect owner;
        QSize tool;
    };
    // The owner touches the left edge, then the right, then spans the full width, which leaves
    // only the space below. right() is the last pixel inside, so right() - 199 with width 200 ends
    // exactly at the edge.
    for (const Case& c : {Case{{area.left(), area.top(), 200, 100}, {150, 80}},
                          Case{{area.right() - 199, area.top(), 200, 100}, {150, 80}},
                          Case{{area.left(), area.top(), area.width(), area.height() / 2}, {150, 80}}}) {
        owner.setGeometry(c.owner);
        tool.resize(c.tool);
        app::place_beside(tool, owner);
        EXPECT_TRUE(area.contains(tool.frameGeometry())) << "on the screen";
        EXPECT_FALSE(tool.frameGeometry().intersects(owner.frameGeometry())) << "beside, not over, the owner";
    }
}

}  // namespace
