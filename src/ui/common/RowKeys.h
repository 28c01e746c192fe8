#pragma once
// The keys of a list's rows, the same in every list of the app: Up and Down step one row, Page Up
// and Page Down a screenful, Home and End go to either end; Return and Space run the row's action
// (once per press, not while held); the menu key, Shift+F10 or the window system's keyboard context
// menu open the row's menu under the row. A RowKeys watches the widget that takes the row's focus
// and asks for what the keys mean; the list moves the focus and the row acts.
//
// One look for the row that has the focus, too: the accent ring of paintFocusRing.

#include <QObject>
#include <QPoint>

class QPainter;
class QRectF;
class QWidget;

class RowKeys : public QObject {
    Q_OBJECT

public:
    enum class Move { previous, next, pageUp, pageDown, first, last };

    // Watches `focusWidget` (a child of it, so it lives as long); the menu opens under `row`, the
    // focus widget itself when none is given.
    explicit RowKeys(QWidget* focusWidget, QWidget* row = nullptr);

    // The handler watching `focusWidget`, if any.
    static RowKeys* of(const QWidget* focusWidget);

    // What Return and the menu key do, for assistive technology's actions on the row.
    void activate() { emit activateRequested(); }
    // A menu opened from the keys starts on its first item, so that it is announced.
    void openMenu();
    // Where the row's menu opens when the keyboard asks for it: under the row, at its content's start.
    QPoint menuPosition() const;

signals:
    void moveRequested(RowKeys::Move move);
    void activateRequested();
    void menuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* focusWidget_;
    QWidget* row_;
};

namespace RowFocus {

// The ring of a row that has the keyboard's focus: a 1-pixel accent line just inside `rect`, with
// the row's corner radius.
void paintRing(QPainter& painter, const QRectF& rect, qreal radius);

}  // namespace RowFocus
