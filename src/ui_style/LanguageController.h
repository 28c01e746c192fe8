#pragma once
// The interface's observable mirror of the localization engine: the user's language choice and the
// language shown, the one place the interface switches language, and the reopen its menu offers.

#include "localization/AppLanguage.h"

#include <QObject>
#include <QString>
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

    // Reopens the application (the language menu's item): through the action the application set,
    // which starts it anew in place of this run or, when it cannot, keeps it running and says so.
    // Without one (a program that cannot start anew), a beep.
    static void relaunch();
    static void setRelaunch(std::function<void()> action);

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
