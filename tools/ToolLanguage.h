#pragma once
// The --lang and --resources options the developer tools share: the language of their texts is
// the one asked for, else the system's, never the user's stored choice.

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <memory>
#include <optional>

class ToolLanguage {
public:
    void addOptionsTo(QCommandLineParser& parser) const;
    // Installs the language as L10n::shared() until destroyed. False, after a message on stderr
    // naming `tool`, when --lang names no language.
    bool install(const QCommandLineParser& parser, const QString& tool);

private:
    QCommandLineOption lang_{QStringLiteral("lang"), QStringLiteral("Language code: en, zh-Hans, ja, ko, de, fr, es, pt."),
                             QStringLiteral("CODE")};
    QCommandLineOption resources_{QStringLiteral("resources"), QStringLiteral("Folder of <code>.lproj string tables."),
                                  QStringLiteral("DIR")};
    std::unique_ptr<platform::DefaultsStore> defaults_;
    std::unique_ptr<L10n> l10n_;
    std::unique_ptr<L10n::ScopedShared> scope_;
};
