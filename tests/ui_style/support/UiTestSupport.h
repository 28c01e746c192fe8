#pragma once
// Shared set-up of the ui_style tests: one QApplication for the whole program (Fusion style, a CJK
// fallback font), light and dark palettes, and a localization engine of the test's own.

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "ui_style/LanguageController.h"
#include "ui_style/DynamicColor.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace uitest {

// Switches the application palette so that currentAppearance() reports `appearance`.
void useAppearance(Appearance appearance);

// An engine over in-memory defaults and the fixture tables (de, ja), installed as L10n::shared()
// while it lives. The system's preferred languages are `preferred`, which a test may change.
class TestLanguages {
public:
    explicit TestLanguages(QStringList systemLanguages, std::optional<QString> stored = std::nullopt);

    L10n& engine() { return engine_; }
    QStringList preferred;

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;
    L10n engine_;
    L10n::ScopedShared scope_;
};

// A controller over a TestLanguages engine, on the shared notification centre the engine posts to.
struct TestController {
    explicit TestController(QStringList systemLanguages, std::optional<QString> stored = std::nullopt);

    TestLanguages languages;
    LanguageController controller;
};

// Runs what is queued for the main thread, deferred deletions included.
void drainEvents();

// The pointer entering `widget`, or leaving it.
void hover(QWidget* widget, bool inside);

}  // namespace uitest
