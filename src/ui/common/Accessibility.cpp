#include "ui/common/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace Accessibility {

namespace {

constexpr char markProperty[] = "vantorixAccessibility";
constexpr char roleProperty[] = "vantorixAccessibleRole";
constexpr char selectedProperty[] = "vantorixAccessibleSelected";
enum Mark : int { combinedMark = 1, hiddenMark = 2 };

int marks(const QWidget* widget) {
    return widget->property(markProperty).toInt();
}

void setMark(QWidget* widget, Mark mark, bool on) {
    const int now = marks(widget);
    const int next = on ? (now | mark) : (now & ~mark);
    if (next != now) widget->setProperty(markProperty, next);
}

// The child widgets assistive technology sees: Qt's own choice (no windows, menus or focus frames)
// less the hidden ones.
QWidgetList shownChildren(const QWidget* widget) {
    QWidgetList out;
    for (QObject* object : widget->children()) {
        if (!object->isWidgetType()) continue;
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow() || qobject_cast<QMenu*>(child) || qobject_cast<QFocusFrame*>(child)) continue;
        if (child->objectName() == QLatin1String("qt_rubberband") || isHidden(child)) continue;
        out.append(child);
    }
    return out;
}

// Our plain widgets and buttons (no other Qt class between them and QWidget or QAbstractButton)
// get our interface, so the hidden marks of their children hold; Qt's own widgets keep theirs
// unless marked.
bool isOwnWidget(const QObject* object) {
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
        const char* name = mo->className();
        if (qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QAbstractButton") == 0) return true;
        if (name[0] == 'Q') return false;
    }
    return false;
}

class KitAccessible : public QAccessibleWidget {
public:
    explicit KitAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        const QVariant explicitRole = widget()->property(roleProperty);
        if (explicitRole.isValid()) return QAccessible::Role(explicitRole.toInt());
        if (widget()->isWindow()) return QAccessible::Window;
        if (dynamic_cast<const AccessibleText*>(widget())) return QAccessible::StaticText;
        // As Qt reads a checkable push button, so its state is told.
        if (const QAbstractButton* b = button())
            return !b->isCheckable() ? QAccessible::Button : b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessibleWidget::role();
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const QAbstractButton* b = button()) {
            state.checkable = b->isCheckable();
            state.checked = b->isChecked();
            state.pressed = b->isDown();
        }
        if (const QVariant selected = widget()->property(selectedProperty); selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
        }
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(t);
        if (const auto* source = dynamic_cast<const AccessibleText*>(widget())) return source->accessibleText();
        if (isCombined(widget())) return joinedText(widget());
        if (const QAbstractButton* b = button(); b && !b->text().isEmpty()) return b->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button() && widget()->isEnabled()) names << pressAction();
        return names;
    }

    void doAction(const QString& name) override {
        if (QAbstractButton* b = button(); b && b->isEnabled() && name == pressAction()) {
            b->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    int childCount() const override {
        return isCombined(widget()) ? 0 : int(shownChildren(widget()).size());
    }

    QAccessibleInterface* child(int index) const override {
        if (isCombined(widget())) return nullptr;
        const QWidgetList children = shownChildren(widget());
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || isCombined(widget())) return -1;
        const QObject* object = child->object();
        const QWidgetList children = shownChildren(widget());
        for (int i = 0; i < children.size(); ++i)
            if (children.at(i) == object) return i;
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        return isCombined(widget()) ? nullptr : QAccessibleWidget::focusChild();
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class up the chain: we decide at the most derived one.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* own = dynamic_cast<OwnInterface*>(widget)) return own->makeAccessibleInterface();
    const bool ours = marks(widget) != 0 || widget->property(roleProperty).isValid() ||
                      widget->property(selectedProperty).isValid() ||
                      dynamic_cast<const AccessibleText*>(widget) || isOwnWidget(widget);
    return ours ? new KitAccessible(widget) : nullptr;
}

void collect(const QWidget* widget, const QWidget* root, QStringList& parts) {
    for (QWidget* child : shownChildren(widget)) {
        if (!child->isVisibleTo(root)) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        if (!iface) continue;
        const bool leaf = iface->childCount() == 0 || isCombined(child) || !child->accessibleName().isEmpty() ||
                          dynamic_cast<const AccessibleText*>(child);
        if (!leaf) {
            collect(child, root, parts);
            continue;
        }
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (!name.isEmpty()) parts << name;
    }
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setCombined(QWidget* widget, bool combined) {
    install();
    setMark(widget, combinedMark, combined);
}

void setHidden(QWidget* widget, bool hidden) {
    install();
    setMark(widget, hiddenMark, hidden);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    install();
    widget->setProperty(roleProperty, int(role));
}

void setSelected(QWidget* widget, bool selected) {
    install();
    const QVariant was = widget->property(selectedProperty);
    if (was.isValid() && was.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

bool isCombined(const QWidget* widget) {
    return marks(widget) & combinedMark;
}

bool isHidden(const QWidget* widget) {
    return marks(widget) & hiddenMark;
}

void nameChanged(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString joinedText(const QWidget* widget) {
    if (const auto* source = dynamic_cast<const AccessibleText*>(widget)) return source->accessibleText();
    QStringList parts;
    collect(widget, widget, parts);
    return parts.join(QStringLiteral(", "));
}

}  // namespace Accessibility
