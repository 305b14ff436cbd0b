#include "window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "help/window_frame.h"

void Centre_On_Screen(QWidget& window) {
    QScreen* screen = nullptr;
    if (QWidget* parent = window.parentWidget()) screen = parent->window()->screen();
    else if (QWidget* active = QApplication::activeWindow(); active && active != &window) screen = active->screen();
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    // The frame is what the user sees centred; before the first mapping only
    // the window manager knows how big it will be.
    const QMargins margins = Frame_Margins(window);
    QRect frame(QPoint(0, 0), window.size().grownBy(margins));
    frame.moveCenter(screen->availableGeometry().center());
    window.setGeometry(frame.marginsRemoved(margins));
}

namespace {

QWidget* Window_To_Focus_After(const QWidget& box) {
    QWidget* active = QApplication::activeWindow();
    if (active && active != &box) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &box && top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
    return nullptr;
}

}  // namespace

int Exec_Giving_Focus_Back(QDialog& box) {
    const QPointer<QWidget> back = Window_To_Focus_After(box);
    const int result = box.exec();
    // Without a window manager nobody else hands the keyboard back.
    if (back && back->isVisible() && !back->isMinimized()) back->activateWindow();
    return result;
}
