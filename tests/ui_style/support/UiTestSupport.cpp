/*
 * Creates the application object around the whole test run and implements the helpers the tests
 * share. A stored code goes into in-memory defaults, the engine reads those and the preferred
 * list, and the controller is built on that engine. Construction order matters throughout, as each
 * layer refers to the one before.
 */
#include "ui_style/support/UiTestSupport.h"

#include "common/TestFonts.h"
#include "platform/NotificationCenter.h"
#include "ui_style/CjkFont.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace uitest {
namespace {

class QtApplication : public testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static.
        static int argc = 1;
        static char name[] = "ui_style_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        preferCjkCapableFont(AppLanguage::zhHans);
        testfonts::expectTheFontSet();
        useAppearance(Appearance::light);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace

void useAppearance(Appearance appearance) {
    QApplication::setPalette(appearance == Appearance::dark ? paletteFor(Appearance::dark)
                                                            : QApplication::style()->standardPalette());
}

// Members are built in declaration order: preferred and defaults_ must exist before engine_ uses
// them. The callback captures this, so the object must stay at its address.
TestLanguages::TestLanguages(QStringList systemLanguages, std::optional<QString> stored)
    : preferred(std::move(systemLanguages)),
      defaults_([&stored] {
          auto d = platform::makeMemoryDefaults();
          if (stored) d->setValue(L10n::defaultsKey, *stored);
          return d;
      }()),
      engine_(*defaults_, [this] { return preferred; }, QStringLiteral(VANTORIX_FIXTURES "/ui_style")),
      scope_(engine_) {}

TestController::TestController(QStringList systemLanguages, std::optional<QString> stored)
    : languages(std::move(systemLanguages), std::move(stored)),
      controller(languages.engine(), platform::NotificationCenter::shared()) {}

void drainEvents() {
    // Work done in one round may queue more, so there are three; a longer chain needs another
    // call. processEvents alone leaves deferred deletions pending here, hence the explicit second
    // step.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

}  // namespace uitest
