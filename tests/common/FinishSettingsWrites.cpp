// Linked into every test program that runs on GoogleTest's main. Its cases choose languages and
// the like through the real shared controllers, which save them in the standard settings: here in
// a folder of the program's own, never the user's. The programs never destroy their application
// object, so nothing else ends that store's writing thread before the exit handlers: a write still
// queued by a late case would then run on Qt state already torn down.

#include "platform/DefaultsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class FinishSettingsWrites final : public testing::Environment {
public:
    // Made as the program loads: another environment's SetUp may choose a language before ours.
    FinishSettingsWrites() : folder_(std::make_unique<QTemporaryDir>()) {
        if (folder_->isValid()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_->path()));
    }
    void SetUp() override { ASSERT_TRUE(folder_->isValid()) << "no private settings folder"; }
    void TearDown() override {
        platform::DefaultsStore::finishStandardWrites(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        folder_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

[[maybe_unused]] testing::Environment* const finishSettingsWrites =
    testing::AddGlobalTestEnvironment(new FinishSettingsWrites);

}  // namespace
