/*
 * Sets up the store, then the engine, then its shared scope, and counts the engine's reads of a
 * replaceable preferred list under one mutex.
 */
#include "localization/support/TestL10n.h"

namespace testing_l10n {

QString fixtureResources() { return QStringLiteral(VANTORIX_FIXTURES "/l10n/resources"); }

TestL10n::TestL10n(std::optional<QString> stored, QStringList preferred, std::optional<QString> resources)
    : defaults_(platform::makeMemoryDefaults()), preferred_(std::move(preferred)) {
    if (stored) defaults_->setValue(L10n::defaultsKey, *stored);
    // The callback reads members through `this`, so they are declared before `engine_` and outlive
    // it.
    engine_ = std::make_unique<L10n>(
        *defaults_,
        [this] {
            std::lock_guard guard(mutex_);
            ++preferredReads_;
            return preferred_;
        },
        std::move(resources));
    // Declared last, so destroyed first, while the engine still exists.
    scope_ = std::make_unique<L10n::ScopedShared>(*engine_);
}

void TestL10n::setPreferred(QStringList preferred) {
    std::lock_guard guard(mutex_);
    preferred_ = std::move(preferred);
}

int TestL10n::preferredReads() const {
    std::lock_guard guard(mutex_);
    return preferredReads_;
}

}  // namespace testing_l10n
