// The account the app gives a test on a real display: each key and click once handled, each menu
// as it shows and, as it closes, what was chosen in it or that nothing was.

#include "app/TestNotes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>
#include <functional>
#include <string>

namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// What the notes say while `step` runs and the events it leaves are handled (Qt's own warnings
// about the offscreen platform aside).
std::string notesOf(const std::function<void()>& step) {
    testing::internal::CaptureStderr();
    step();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::string notes;
    for (const QString& line : QString::fromStdString(testing::internal::GetCapturedStderr()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Vantorix: "))) notes += line.toStdString() + '\n';
    return notes;
}

void press(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

TEST(TestNotes, AMenuTellsWhatWasChosenInItOrThatNothingWas) {
    ensureApplication();
    QObject owner;
    new TestNotes(&owner);
    QMenu menu;
    QAction* pin = menu.addAction(QStringLiteral("Pin this app"));
    menu.addAction(QStringLiteral("Show in file manager"));

    EXPECT_EQ(notesOf([&] { menu.popup(QPoint(20, 20)); }), "Vantorix: menu shown\n");
    // Return on an item: the menu hides first and names the item after.
    menu.setActiveAction(pin);
    EXPECT_EQ(notesOf([&] { press(&menu, Qt::Key_Return); }), "Vantorix: menu closed, chose \"Pin this app\"\n");

    // Opened again and closed without a choice: the earlier choice is not told again.
    EXPECT_EQ(notesOf([&] {
                  menu.popup(QPoint(20, 20));
                  press(&menu, Qt::Key_Escape);
              }),
              "Vantorix: menu shown\nVantorix: menu closed, nothing chosen\n");
}

TEST(TestNotes, KeysAndButtonsAreToldOnceTheWindowHasThem) {
    ensureApplication();
    QObject owner;
    new TestNotes(&owner);
    QWidget widget;
    widget.show();
    QWindow* window = widget.windowHandle();
    ASSERT_NE(window, nullptr);
    // The widget gets the press after its window: told once, and the modifier alone not at all.
    EXPECT_EQ(notesOf([&] {
                  press(window, Qt::Key_Shift, Qt::ShiftModifier);
                  press(window, Qt::Key_Tab, Qt::ShiftModifier);
                  press(window, Qt::Key_Menu);
              }),
              "Vantorix: key Tab taken\nVantorix: key Menu taken\n");
    EXPECT_EQ(notesOf([&] {
                  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                                      Qt::NoButton, Qt::NoModifier);
                  QCoreApplication::sendEvent(window, &release);
              }),
              "Vantorix: button right taken\n");
}

}  // namespace
