#include "window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void Centre_On_Screen(QWidget& window) {
    QScreen* screen = nullptr;
    if (QWidget* parent = window.parentWidget()) screen = parent->window()->screen();
    else if (QWidget* active = QApplication::activeWindow(); active && active != &window) screen = active->screen();
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
