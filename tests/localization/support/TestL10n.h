#pragma once
// An engine on in-memory defaults and the fixture tables, installed as L10n::shared() while alive.

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"

#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace testing_l10n {

// tests/fixtures/l10n/resources: en (classic UTF-8), de (classic UTF-16 with BOM), fr (XML),
// pt (classic), ja (malformed), ko (a non-text value); no es.
QString fixtureResources();

class TestL10n {
public:
    // `stored`: the code under "ZQVantorix_Language" before the engine starts, if any.
    explicit TestL10n(std::optional<QString> stored = std::nullopt, QStringList preferred = {QStringLiteral("en-US")},
                      std::optional<QString> resources = fixtureResources());

    L10n& engine() { return *engine_; }
    platform::DefaultsStore& defaults() { return *defaults_; }
    void setPreferred(QStringList preferred);
    int preferredReads() const;

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;
    mutable std::mutex mutex_;
    QStringList preferred_;
    int preferredReads_ = 0;
    std::unique_ptr<L10n> engine_;
    std::unique_ptr<L10n::ScopedShared> scope_;
};

// The engine in a given language: selects it on construction.
class TestLanguage : public TestL10n {
public:
    explicit TestLanguage(AppLanguage language) { engine().select(language); }
};

}  // namespace testing_l10n
