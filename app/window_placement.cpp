#include "app/window_placement.h"

#include <algorithm>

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

void place_beside(QWidget& window, const QWidget& owner) {
    QScreen* screen = owner.screen() ? owner.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect beside = owner.frameGeometry();
    const QMargins margins = frame_margins(window);
    const QSize size = window.size().grownBy(margins);
    constexpr int kGap = 8;
    // Along the side it stands on it must fit; along that side it is slid
    // onto the screen.
    const auto slide = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    const int x_slid = slide(beside.left(), area.left(), area.right() + 1 - size.width());
    const int y_slid = slide(beside.top(), area.top(), area.bottom() + 1 - size.height());
    const int right = beside.right() + 1 + kGap, below = beside.bottom() + 1 + kGap;
    const int left = beside.left() - kGap - size.width(), above = beside.top() - kGap - size.height();
    QRect frame(QPoint(area.right() + 1 - size.width(), area.top()), size);
    if (right + size.width() - 1 <= area.right()) frame.moveTopLeft({right, y_slid});
    else if (below + size.height() - 1 <= area.bottom()) frame.moveTopLeft({x_slid, below});
    else if (left >= area.left()) frame.moveTopLeft({left, y_slid});
    else if (above >= area.top()) frame.moveTopLeft({x_slid, above});
    frame.moveLeft(std::max(frame.left(), area.left()));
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
