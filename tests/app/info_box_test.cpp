#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/info_box.h"
#include "app/message_box.h"
#include "tests/app/window_fixture.h"

using namespace app;

namespace {

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    bool modal = false;
    QPoint centre;
};

// Waits for the box to come up, notes what it shows, then presses `key`.
void inspect_then_press(SeenBox& seen, int key, int tries = 500) {
    QTimer::singleShot(10, [&seen, key, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (tries > 0) inspect_then_press(seen, key, tries - 1);
            return;
        }
        seen = {box->windowTitle(),
                box->text(),
                box->icon(),
                box->textFormat(),
                static_cast<int>(box->buttons().size()),
                box->isModal(),
                box->frameGeometry().center()};
        if (key == Qt::Key_unknown) box->buttons().front()->click();
        else QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
}

TEST(InformationBox, IsAModalInformationBoxWithOneOkButton) {
    test_application();
    ASSERT_FALSE(information_box_hook);
    SeenBox seen;
    inspect_then_press(seen, Qt::Key_unknown);
    show_information_box("Not <b>bold</b> & not a link.");
    EXPECT_EQ(seen.title, "Information");
    EXPECT_EQ(seen.text, "Not <b>bold</b> & not a link.");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.modal);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((seen.centre - centre).manhattanLength(), 2);
}

TEST(InformationBox, EnterAndEscapeCloseIt) {
    test_application();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SeenBox seen;
        inspect_then_press(seen, key);
        show_information_box("close me");  // returns only once the key has closed it
        EXPECT_EQ(seen.text, "close me");
    }
}

TEST(MessageBox, IsWideEnoughForItsWholeCaption) {
    test_application();
    // A short message alone would make a box whose title bar cuts the caption.
    CentredMessageBox box(QMessageBox::Critical, "larchfield", "Invalid drive", QMessageBox::Ok);
    QTimer::singleShot(0, &box, [&box] { box.accept(); });
    box.exec();
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The caption, then the window's icon and four title-bar buttons, each a
    // line high and square with a little padding (openbox cut it at 147 px).
    EXPECT_GE(box.width(), metrics.horizontalAdvance("larchfield") + 5 * (metrics.height() + 6));
}

TEST(InformationBox, TheHookTakesTheTextInstead) {
    test_application();
    QString taken;
    information_box_hook = [&taken](const QString& text) { taken = text; };
    show_information_box("captured");
    information_box_hook = nullptr;
    EXPECT_EQ(taken, "captured");
}

}  // namespace
