#include "app/radio_button.h"

#include <QKeyEvent>

namespace app {

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
    setAutoExclusive(false);
    // Connected before any handler is, so it runs first, whether the user or
    // the program checked the button.
    connect(this, &QAbstractButton::toggled, this, &TRadioButton::uncheck_others);
}

QList<TRadioButton*> TRadioButton::radio_group() const {
    QList<TRadioButton*> group;
    if (parentWidget()) group = parentWidget()->findChildren<TRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    return group;
}

void TRadioButton::uncheck_others(bool checked) {
    if (checked) {
        for (TRadioButton* other : radio_group())
            if (other != this) other->setChecked(false);
    }
    update_tab_stops();
}

void TRadioButton::nextCheckState() {
    if (!isChecked()) setChecked(true);
}

// Within a group only the checked button is a tab stop (the first one when
// none is checked); the arrow keys move to and check the next one.
void TRadioButton::update_tab_stops() const {
    const QList<TRadioButton*> group = radio_group();
    const TRadioButton* stop = group.isEmpty() ? nullptr : group.first();
    for (TRadioButton* b : group)
        if (b->isChecked()) stop = b;
    for (TRadioButton* b : group) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up: step = -1; break;
    default: QRadioButton::keyPressEvent(event); return;
    }
    const QList<TRadioButton*> group = radio_group();
    const qsizetype at = group.indexOf(this);
    if (group.size() < 2 || at < 0) return;
    TRadioButton* next = group[(at + step + group.size()) % group.size()];
    next->setFocus(Qt::TabFocusReason);
    next->setChecked(true);
}

}  // namespace app
