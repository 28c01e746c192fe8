/*
 * Watches events across the whole application and writes what happened to stderr, letting each
 * event go on to its receiver. Lines about keys, buttons and closing menus wait on zero-length
 * timers, so they come after the event was handled; a menu's showing is written at once. A menu's
 * choice passes through chosen_: cleared on show, filled when the menu triggers, taken out after
 * it hides.
 */
#include "app/TestNotes.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <QTimer>
#include <cstdio>

namespace {

bool isModifier(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

}  // namespace

// The application object must exist by now: a filter on it sees events before their receivers do.
TestNotes::TestNotes(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool TestNotes::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // A window gets each press once, before the widget that handles it; a press that a
        // shortcut takes reaches no window, only the shortcut.
        if (const auto* key = static_cast<QKeyEvent*>(event);
            watched->isWindowType() && !key->isAutoRepeat() && !isModifier(key->key()))
            sayLater(QStringLiteral("key %1 taken").arg(QKeySequence(key->key()).toString()));
        break;
    case QEvent::Shortcut:
        // Names the whole sequence, such as "Ctrl+Q"; a press above gives "Q" alone, as key()
        // leaves modifiers out.
        sayLater(QStringLiteral("key %1 taken").arg(static_cast<QShortcutEvent*>(event)->key().toString()));
        break;
    case QEvent::MouseButtonRelease:
        if (watched->isWindowType()) {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            sayLater(QStringLiteral("button %1 taken")
                         .arg(button == Qt::LeftButton    ? QStringLiteral("left")
                              : button == Qt::RightButton ? QStringLiteral("right")
                                                          : QString::number(int(button))));
        }
        break;
    case QEvent::Show:
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            chosen_.remove(menu);
            // Menus can show repeatedly; a unique connection keeps one trigger from being noted
            // twice.
            connect(menu, &QMenu::triggered, this, &TestNotes::noteChoice, Qt::UniqueConnection);
            std::fprintf(stderr, "Vantorix: menu shown\n");
        }
        break;
    case QEvent::Hide:
        // A menu hides before it announces the item chosen: what was chosen is known a moment later.
        if (qobject_cast<QMenu*>(watched)) {
            const QObject* menu = watched;
            // The pointer serves only as a lookup key, so the menu may be gone by then.
            QTimer::singleShot(0, this, [this, menu] {
                const QString chosen = chosen_.take(menu);
                std::fprintf(stderr, "Vantorix: menu closed, %s\n",
                             chosen.isNull() ? "nothing chosen" : qPrintable(QStringLiteral("chose \"%1\"").arg(chosen)));
            });
        }
        break;
    default: break;
    }
    return false;
}

// sender() is the menu only while its signal is being delivered, so this must not be called
// directly.
void TestNotes::noteChoice(QAction* action) { chosen_.insert(sender(), action->text()); }

void TestNotes::sayLater(const QString& line) {
    // Captured by copy, since the caller's string is gone when the timer fires.
    QTimer::singleShot(0, this, [line] { std::fprintf(stderr, "Vantorix: %s\n", qPrintable(line)); });
}
