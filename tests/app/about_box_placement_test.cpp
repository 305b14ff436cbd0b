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
    box.move(0, 0);
    box.show();
    EXPECT_LE((box.frameGeometry().center() - centre).manhattanLength(), 2);
    box.hide();
}

}  // namespace
