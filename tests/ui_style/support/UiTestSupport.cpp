#include "ui_style/support/UiTestSupport.h"

#include "platform/NotificationCenter.h"
#include "ui_style/CjkFont.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace uitest {
namespace {

class QtApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_style_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        preferCjkCapableFont();
        useAppearance(Appearance::light);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtApplication);

QPalette darkPalette() {
    QPalette p;
    const QColor window(30, 31, 34);
    const QColor base(24, 25, 27);
    const QColor text(232, 232, 232);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(45, 46, 50));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(92, 158, 242));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(56, 56, 60));
    p.setColor(QPalette::Mid, QColor(40, 40, 44));
    p.setColor(QPalette::Dark, QColor(18, 18, 20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    return p;
}

}  // namespace

void useAppearance(Appearance appearance) {
    QApplication::setPalette(appearance == Appearance::dark ? darkPalette()
                                                            : QApplication::style()->standardPalette());
}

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
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace uitest
