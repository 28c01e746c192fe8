// Linked into every test program that runs on GoogleTest's main. The programs never destroy their
// application object, so nothing else ends the standard settings store's writing thread before the
// exit handlers: a write still queued by a late case (a language change) would then run on Qt state
// already torn down.

#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

namespace {

class FinishSettingsWrites final : public testing::Environment {
public:
    void TearDown() override {
        platform::DefaultsStore::finishStandardWrites(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
};

[[maybe_unused]] testing::Environment* const finishSettingsWrites =
    testing::AddGlobalTestEnvironment(new FinishSettingsWrites);

}  // namespace
