#include "ui_style/MenuRefill.h"

#include <QMenu>
#include <QMetaObject>

namespace MenuRefill {
namespace {

const QString pendingName = QStringLiteral("MenuRefill.pending");

// The refill waiting for its menu to close; a child of the menu, so it goes with it.
class Pending : public QObject {
public:
    explicit Pending(QMenu& menu) : QObject(&menu) { setObjectName(pendingName); }
    std::function<void()> refill;
};

Pending* pendingOf(const QMenu& menu) {
    return static_cast<Pending*>(menu.findChild<QObject*>(pendingName, Qt::FindDirectChildrenOnly));
}

void applyPending(QMenu& menu) {
    Pending* pending = pendingOf(menu);
    if (!pending || menu.isVisible()) return;  // opened again meanwhile: its next closing applies it
    const std::function<void()> refill = std::move(pending->refill);
    delete pending;
    if (refill) refill();
}

}  // namespace

void whenClosed(QMenu& menu, std::function<void()> refill) {
    Pending* pending = pendingOf(menu);
    if (!menu.isVisible() && !pending) {
        refill();
        return;
    }
    if (!pending) {
        pending = new Pending(menu);
        // aboutToHide comes before the chosen item runs: the refill waits for the next turn of the loop.
        QObject::connect(&menu, &QMenu::aboutToHide, pending, [menu = &menu] {
            QMetaObject::invokeMethod(menu, [menu] { applyPending(*menu); }, Qt::QueuedConnection);
        });
    }
    pending->refill = std::move(refill);
}

}  // namespace MenuRefill
