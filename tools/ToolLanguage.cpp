/*
 * Turns parsed options into the shared L10n: addOptionsTo must come before parsing, install after
 * it.
 */
#include "ToolLanguage.h"

#include "localization/AppLanguage.h"
#include "localization/SystemLanguages.h"

#include <QTextStream>

void ToolLanguage::addOptionsTo(QCommandLineParser& parser) const { parser.addOptions({lang_, resources_}); }

bool ToolLanguage::install(const QCommandLineParser& parser, const QString& tool) {
    QStringList preferred = localization::systemPreferredLanguages();
    if (parser.isSet(lang_)) {
        const auto language = fromRawAppLanguage(parser.value(lang_));
        // The automatic setting parses but names no one language, so it is refused too, before an
        // earlier install is touched.
        if (!language || *language == AppLanguage::automatic) {
            QTextStream(stderr) << tool << ": unknown language " << parser.value(lang_) << "\n";
            return false;
        }
        preferred = QStringList{rawValue(*language)};
    }
    std::optional<QString> resources = localization::findResourceDirectory();
    if (parser.isSet(resources_)) resources = parser.value(resources_);
    // The scope refers to the L10n and that to the store, so a repeated install takes them down in
    // this order before replacing the store.
    scope_.reset();
    l10n_.reset();
    defaults_ = platform::makeMemoryDefaults();
    l10n_ = std::make_unique<L10n>(*defaults_, [preferred] { return preferred; }, resources);
    scope_ = std::make_unique<L10n::ScopedShared>(*l10n_);
    return true;
}
