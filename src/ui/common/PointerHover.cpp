#include "ui/common/PointerHover.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

namespace PointerHover {

void followPointer(QWidget& widget) {
    QWidget* window = widget.window();
    QWindow* handle = window->windowHandle();
    if (!handle || !window->isVisible() || QApplication::mouseButtons() != Qt::NoButton) return;
    // A menu open over the window has the pointer: a move would be its, and could take its keyboard choice.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window) return;
    const QPoint global = QCursor::pos();
    const QPointF local = handle->mapFromGlobal(QPointF(global));
    if (!QRectF(QPointF(0, 0), handle->size()).contains(local)) return;
    // Qt works out the enter and leave events of a move itself, against the widget it last told.
    QMouseEvent move(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton, Qt::NoButton,
                     QApplication::keyboardModifiers());
    QApplication::sendEvent(handle, &move);

    if (!QToolTip::isVisible()) return;
    QWidget* owner = window->childAt(window->mapFromGlobal(global));
    if (!owner) owner = window;
    while (owner->toolTip().isEmpty() && !owner->isWindow()) owner = owner->parentWidget();
    const QString tip = owner->toolTip();
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else if (tip != QToolTip::text()) {
        QToolTip::showText(global, tip, owner);
    }
}

}  // namespace PointerHover
