#pragma once
// What a test on a real display cannot see from outside, told on stderr while the app runs under
// VANTORIX_TEST_REFRESH_MS: each key press and mouse button release once the app has handled it,
// each menu as it shows, and as it closes what was chosen in it or that nothing was. A test then
// waits for what the app did instead of for time to pass, also where the answer is "nothing".

#include <QHash>
#include <QObject>
#include <QString>

class QAction;

class TestNotes : public QObject {
public:
    // Watches every window and menu of the application from now on.
    explicit TestNotes(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteChoice(QAction* action);
    // Once the events queued before it have been handled.
    void sayLater(const QString& line);

    QHash<const QObject*, QString> chosen_;  // by menu: what was chosen in it since it showed
};
