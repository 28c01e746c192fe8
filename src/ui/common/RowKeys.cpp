/*
 * Turns key presses on a row's focus widget into signals, leaving the list's owner to move the
 * focus or open a menu. The filter is a child of the widget it watches, so it goes with it; the
 * row only sets where the menu opens. Every keyboard route to the menu ends in openMenu(), which
 * emits first and then looks for the popup a directly connected slot has opened.
 */
#include "ui/common/RowKeys.h"

#include "ui_style/ButtonHover.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QWidget>

RowKeys::RowKeys(QWidget* focusWidget, QWidget* row)
    : QObject(focusWidget), focusWidget_(focusWidget), row_(row ? row : focusWidget) {
    // of() finds the filter again by this name.
    setObjectName(QStringLiteral("rowKeys"));
    focusWidget->installEventFilter(this);
}

RowKeys* RowKeys::of(const QWidget* focusWidget) {
    return focusWidget ? focusWidget->findChild<RowKeys*>(QStringLiteral("rowKeys"), Qt::FindDirectChildrenOnly)
                       : nullptr;
}

void RowKeys::openMenu() {
    emit menuRequested(menuPosition());
    // The row's owner has opened the menu by now, or opened none.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A choice the menu already shows is kept.
    if (!menu || menu->activeAction()) return;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isEnabled() || !item->isVisible()) continue;
        menu->setActiveAction(item);
        return;
    }
}

QPoint RowKeys::menuPosition() const {
    // With a left margin of 12 and a row 40 high, the menu opens at (12, 40) in the row's
    // coordinates.
    const int left = row_->layout() ? row_->layout()->contentsMargins().left() : 0;
    return row_->mapToGlobal(QPoint(left, row_->height()));
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != focusWidget_) return false;
    if (event->type() == QEvent::ContextMenu) {
        // The menu key on a real display comes as a context menu at the pointer, wherever that is.
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard) return false;
        openMenu();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad arrows and Enter carry this modifier and would otherwise fail the NoModifier test
    // below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        openMenu();
        return true;
    }
    if (modifiers != Qt::NoModifier) return false;
    switch (key->key()) {
    case Qt::Key_Up: emit moveRequested(Move::previous); return true;
    case Qt::Key_Down: emit moveRequested(Move::next); return true;
    case Qt::Key_PageUp: emit moveRequested(Move::pageUp); return true;
    case Qt::Key_PageDown: emit moveRequested(Move::pageDown); return true;
    case Qt::Key_Home: emit moveRequested(Move::first); return true;
    case Qt::Key_End: emit moveRequested(Move::last); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key activates once; its repeats are still consumed, so the widget never sees
        // them.
        if (!key->isAutoRepeat()) activate();
        return true;
    case Qt::Key_Menu: openMenu(); return true;
    default: return false;
    }
}

namespace RowFocus {

void paintRing(QPainter& painter, const QRectF& rect, qreal radius) { ButtonHover::drawFocusRing(painter, rect, radius); }

}  // namespace RowFocus
