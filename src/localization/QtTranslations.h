#pragma once
// Qt's own texts (the file dialog's "Look in", "File name", "Save", "Cancel", standard buttons) in
// the language the app shows: Qt's catalogue of the effective language, installed on the
// application and replaced when the language changes. Main thread.

#include "localization/AppLanguage.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class L10n;
class QTranslator;

namespace platform {
class NotificationCenter;
}

// A QObject only to end its subscription to language changes with it.
class QtTranslations : public QObject {
public:
    // `directory`: where Qt's catalogues ("qtbase_<language>.qm") are; Qt's translations folder by
    // default. `engine` and `center` must outlive this object, and so must the application.
    QtTranslations(L10n& engine, platform::NotificationCenter& center, QString directory = qtDirectory(),
                   QObject* parent = nullptr);
    ~QtTranslations() override;

    // The language Qt's texts are in: the installed catalogue's, or English, Qt's own; nothing where
    // no catalogue was found for the language in effect.
    std::optional<AppLanguage> installed() const { return installed_; }

    static QString qtDirectory();

private:
    void sync();

    L10n& engine_;
    const QString directory_;
    std::unique_ptr<QTranslator> translator_;
    std::optional<AppLanguage> installed_;
    std::optional<AppLanguage> loadedFor_;
};
