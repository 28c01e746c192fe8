#pragma once
// The interface's observable mirror of the localization engine: the user's language choice and the
// language shown, the one place the interface switches language, and the relaunch that lets
// system-drawn texts (window titles) follow.

#include "localization/AppLanguage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class L10n;
namespace platform {
class NotificationCenter;
}

class LanguageController : public QObject {
    Q_OBJECT

public:
    // Mirrors `engine`, following its change notification on `center`. Both must outlive it.
    LanguageController(L10n& engine, platform::NotificationCenter& center, QObject* parent = nullptr);

    // Created on first use over L10n::shared(); lives as long as the process.
    static LanguageController& shared();

    AppLanguage selection() const { return selection_; }
    AppLanguage effective() const { return effective_; }  // never `automatic`

    // Switches the engine (which persists and notifies) and brings both fields in line before returning.
    void select(AppLanguage language);

    // Starts a detached shell that waits for this process to end and then starts our executable
    // again, then quits. If the shell cannot be started: a beep, and the application keeps running.
    static void relaunch();

    struct RelaunchActions {
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
        std::function<void()> terminate;
        std::function<void()> beep;
    };
    static void relaunch(const QString& executable, qint64 pid, const RelaunchActions& actions);

    static inline const QString relaunchShell = QStringLiteral("/bin/sh");
    // The shell's arguments: the fixed script, then the executable ("$0") and the PID ("$1"), which
    // reach the script as arguments and are never part of its text.
    static QStringList relaunchArguments(const QString& executable, qint64 pid);

signals:
    // After `selection` or `effective` took a new value; once per field that changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void systemLocaleChanged();

    L10n& engine_;
    AppLanguage selection_;
    AppLanguage effective_;
};
