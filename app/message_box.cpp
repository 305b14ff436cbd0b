#include "app/message_box.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QShowEvent>
#include <QTimer>

#include "app/application.h"
#include "app/window_frame.h"
#include "app/window_placement.h"

namespace app {

int CentredMessageBox::width_for_caption() const {
    // Title bars use a bold face; the window's icon and up to four buttons
    // stand beside the caption, each about a line high and square, with
    // padding around each: about nine lines' height in all.
    QFont caption_font = font();
    caption_font.setBold(true);
    const QFontMetrics metrics(caption_font);
    return metrics.horizontalAdvance(windowTitle()) + 9 * metrics.height();
}

void CentredMessageBox::showEvent(QShowEvent* event) {
    // QMessageBox sizes itself, again on every layout request, to its
    // layout's minimum: the row of buttons spans the box, so it carries the
    // caption's width.
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        buttons->setMinimumWidth(width_for_caption() - margins.left() - margins.right());
    }
    QMessageBox::showEvent(event);  // settles the box's size first
    if (event->spontaneous()) return;
    // A box that cannot be resized cannot be maximized either, so window
    // managers leave that button out; the title bar is asked for before the
    // frame is measured for centring.
    setFixedSize(size());
    ask_for_title_and_border(*this, true);
    centre_on_screen(*this);
}

void CentredMessageBox::changeEvent(QEvent* event) {
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
}

std::function<bool(const QString&)> confirmation_box_hook;

bool ask_confirmation(const QString& text) {
    if (confirmation_box_hook) return confirmation_box_hook(text);
    CentredMessageBox box(QMessageBox::Question, application_title(), text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);  // folder names are not markup
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return exec_giving_focus_back(box) == QMessageBox::Yes;
}

}  // namespace app
