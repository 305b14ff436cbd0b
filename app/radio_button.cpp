#include "app/radio_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

namespace app {

namespace {

// Qt tells a radio button from a check box by auto-exclusiveness, which these
// buttons do without; to a screen reader they are radio buttons all the same.
class RadioButtonAccessible : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(TRadioButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? without_mnemonic(button()->text()) : name;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    // Checks the button as a click does: never unchecks it.
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) {
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    static QString without_mnemonic(const QString& text) {
        QString plain;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;  // "&&" stands for "&"
            plain += text[i];
        }
        return plain;
    }
};

QAccessibleInterface* radio_button_factory(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String(TRadioButton::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<TRadioButton*>(object);
    return button ? new RadioButtonAccessible(button) : nullptr;
}

}  // namespace

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
    setAutoExclusive(false);
    static const bool accessible = [] {
        QAccessible::installFactory(radio_button_factory);
        return true;
    }();
    (void)accessible;
    // Connected before any handler is, so it runs first, whether the user or
    // the program checked the button.
    connect(this, &QAbstractButton::toggled, this, &TRadioButton::uncheck_others);
    // A form checks a group's first button before its siblings exist: each
    // one joining the group takes its tab stop from the checked one.
    update_tab_stops();
}

bool TRadioButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) update_tab_stops();
    return QRadioButton::event(event);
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
