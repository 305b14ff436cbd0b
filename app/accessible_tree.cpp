/*
 * Marking a control sets a dynamic property on it and, on the first call, installs a factory with
 * Qt's accessibility. Asked about a plain QWidget that has a marked child, the factory answers
 * with a Container, which works out its children afresh on each query. For other objects it
 * returns null, and Qt goes on to its other factories and built-in interfaces. Qt caches an
 * interface once made, so the mark has to come first.
 */
#include "app/accessible_tree.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QList>
#include <QMenu>
#include <QWidget>

namespace app {

namespace {

constexpr const char* kKeptOut = "larch_kept_out_of_accessible_tree";

bool kept_out(const QWidget& widget) { return widget.property(kKeptOut).toBool(); }

// A plain container whose children are Qt's list less the ones kept out.
class Container : public QAccessibleWidget {
public:
    explicit Container(QWidget* widget) : QAccessibleWidget(widget) {}

    int childCount() const override { return static_cast<int>(shown_children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shown_children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }

    // Searches the same list that child() indexes, so the two agree. A kept-out widget, or an
    // object that is no widget (the cast gives null), is not in it and yields -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return static_cast<int>(shown_children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // Qt's own rule for a widget's accessible children, and ours.
    QList<QWidget*> shown_children() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || qobject_cast<QMenu*>(child) || qobject_cast<QFocusFrame*>(child) ||
                kept_out(*child))
                continue;
            children.push_back(child);
        }
        return children;
    }
};

bool holds_kept_out(const QObject& container) {
    for (const QObject* object : container.children())
        if (const auto* child = qobject_cast<const QWidget*>(object); child && kept_out(*child)) return true;
    return false;
}

QAccessibleInterface* container_factory(const QString& class_name, QObject* object) {
    // Qt tries an object's class names from the most derived upwards, so a button also arrives
    // here as "QWidget"; comparing the meta-object turns such subclasses away.
    if (class_name != QLatin1String("QWidget") || !object || object->metaObject() != &QWidget::staticMetaObject ||
        !holds_kept_out(*object))
        return nullptr;
    return new Container(static_cast<QWidget*>(object));
}

}  // namespace

void keep_out_of_accessible_tree(QWidget& control) {
    // A static's initialiser runs once, so marking many controls still installs one factory.
    static const bool installed = [] {
        QAccessible::installFactory(container_factory);
        return true;
    }();
    (void)installed;
    control.setProperty(kKeptOut, true);
}

}  // namespace app
