#include "localization/QtTranslations.h"

#include "localization/L10n.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslations::QtTranslations(L10n& engine, platform::NotificationCenter& center, QString directory, QObject* parent)
    : QObject(parent), engine_(engine), directory_(std::move(directory)) {
    // Delivered on the main thread; the subscription ends with this object.
    center.addObserver(L10n::didChangeNotification, [this](const QString&, const void*) { sync(); }, this);
    sync();
}

QtTranslations::~QtTranslations() {
    if (translator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
}

QString QtTranslations::qtDirectory() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

void QtTranslations::sync() {
    const AppLanguage language = engine_.effective();
    if (loadedFor_ == language) return;
    loadedFor_ = language;
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
        installed_.reset();
    }
    // Qt speaks English by itself (its English catalogue is empty).
    if (language == AppLanguage::en) {
        installed_ = language;
        return;
    }
    // The locale's own tags and their shorter forms: "zh_CN" for Simplified Chinese, "pt_BR" for
    // Portuguese, whichever Qt ships.
    auto next = std::make_unique<QTranslator>();
    if (!next->load(engine_.locale(), QStringLiteral("qtbase"), QStringLiteral("_"), directory_)) return;
    if (!QCoreApplication::installTranslator(next.get())) return;
    translator_ = std::move(next);
    installed_ = language;
}
