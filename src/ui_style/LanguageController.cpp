#include "ui_style/LanguageController.h"

#include "localization/L10n.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

LanguageController::LanguageController(L10n& engine, platform::NotificationCenter& center, QObject* parent)
    : QObject(parent), engine_(engine), selection_(engine.selection()), effective_(engine.effective()) {
    // The observer ends with this object, and the queued task is dropped if it is gone by then.
    center.addObserver(
        L10n::didChangeNotification,
        [this](const QString&, const void*) {
            QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
        },
        this);
    // Linux announces no change of the user's locale; the application object's LocaleChange event
    // is the one place it can arrive from.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

LanguageController& LanguageController::shared() {
    static LanguageController* instance =
        new LanguageController(L10n::shared(), platform::NotificationCenter::shared());
    return *instance;
}

void LanguageController::select(AppLanguage language) {
    engine_.select(language);
    sync();
}

void LanguageController::sync() {
    const AppLanguage selection = engine_.selection();
    if (selection_ != selection) {
        selection_ = selection;
        emit changed();
    }
    const AppLanguage effective = engine_.effective();
    if (effective_ != effective) {
        effective_ = effective;
        emit changed();
    }
}

bool LanguageController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
        QMetaObject::invokeMethod(this, [this] { systemLocaleChanged(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void LanguageController::systemLocaleChanged() {
    // Re-resolving posts the change notification, which brings the fields along.
    if (engine_.selection() == AppLanguage::automatic) engine_.select(AppLanguage::automatic);
}

namespace {
std::function<void()>& relaunchAction() {
    static std::function<void()> action;
    return action;
}
}  // namespace

void LanguageController::setRelaunch(std::function<void()> action) { relaunchAction() = std::move(action); }

void LanguageController::relaunch() {
    if (relaunchAction()) relaunchAction()();
    else QApplication::beep();
}
