#include "app/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "app/window_frame.h"

namespace app {

void centre_on_screen(QWidget& window) {
    QScreen* screen = nullptr;
    if (QWidget* parent = window.parentWidget()) screen = parent->window()->screen();
    else if (QWidget* active = QApplication::activeWindow(); active && active != &window) screen = active->screen();
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    // The frame is what the user sees centred; before the first mapping only
    // the window manager knows how big it will be.
    const QMargins margins = frame_margins(window);
    QRect frame(QPoint(0, 0), window.size().grownBy(margins));
    frame.moveCenter(screen->availableGeometry().center());
    window.setGeometry(frame.marginsRemoved(margins));
}

void centre_with_title_only(QWidget& window) {
    // Before the frame is asked for: the title bar is part of it.
    ask_for_title_and_border(window, false);
    centre_on_screen(window);
}

namespace {

QWidget* window_to_focus_after(const QWidget& box) {
    QWidget* active = QApplication::activeWindow();
    if (active && active != &box) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &box && top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
    return nullptr;
}

}  // namespace

int exec_giving_focus_back(QDialog& box) {
    const QPointer<QWidget> back = window_to_focus_after(box);
    const int result = box.exec();
    // Without a window manager nobody else hands the keyboard back.
    if (back && back->isVisible() && !back->isMinimized()) back->activateWindow();
    return result;
}

}  // namespace app
