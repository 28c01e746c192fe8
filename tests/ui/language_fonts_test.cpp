// Text built before a change of language is drawn as text built after it. The tray's menu and the lag
// timeline window outlive a change: after a switch from Chinese to Japanese their CJK text is drawn
// in the face a Japanese start draws it in, and after the switch back in a Chinese start's; and the
// screens look as a fresh start's do. The Noto run is where the two languages take different faces
// (the same characters in other forms). The pictures, the switched screens above the fresh ones, go
// to language_switch_<language>.png.

#include "ui/FakeTimeline.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/popover/PopoverSettingsMenu.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/CjkFont.h"
#include "ui_style/support/UiTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>
#include <QToolButton>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

namespace {

using popovertest::Languages;

// Pictures one above the other, on white.
QImage stacked(const std::vector<QImage>& pictures) {
    constexpr int gap = 12;
    int width = 0;
    int height = 0;
    for (const QImage& picture : pictures) {
        width = std::max(width, picture.width());
        height += picture.height() + gap;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    int y = 0;
    for (const QImage& picture : pictures) {
        painter.drawImage(0, y, picture);
        y += picture.height() + gap;
    }
    return image;
}

// The faces other than `font`'s own first face that `text` is drawn in: its CJK ones.
QStringList cjkFacesOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QString own = QFontInfo(font).family();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString face = run.rawFont().familyName();
        if (face != own && !faces.contains(face)) faces << face;
    }
    return faces;
}

// The screens that stay through a change of language, as the app keeps them.
struct Screens {
    explicit Screens(LanguageController& language) : state(popovertest::busyReport()), window(fake, language) {
        // The history is never answered: the header is all that is compared.
        fake.answer = false;
        fake.window = &window;
        auto* items = new PopoverSettingsMenu::Items(menu, state.menuBarState, language, {});
        // As the tray keeps its menu: the same items, their texts renewed.
        QObject::connect(&language, &LanguageController::changed, items, &PopoverSettingsMenu::Items::update);
        window.resize(880, 640);
        window.show();
        uitest::drainEvents();
    }

    TextLabel* title() const {
        for (TextLabel* label : window.findChildren<TextLabel*>())
            if (label->text() == window.windowTitle()) return label;
        ADD_FAILURE() << "no title " << window.windowTitle().toStdString();
        return nullptr;
    }

    // What each shows, and the font it is drawn in: the window's title and range, the menu's items.
    std::vector<std::tuple<QString, QString, QFont>> texts() const {
        std::vector<std::tuple<QString, QString, QFont>> texts;
        if (const TextLabel* label = title()) texts.emplace_back(QStringLiteral("title"), label->text(), label->font());
        const auto* range = static_cast<const QToolButton*>(window.row(QStringLiteral("timeline.range")));
        texts.emplace_back(QStringLiteral("range"), range->text(), range->font());
        for (const QAction* action : menu.actions())
            if (!action->text().isEmpty()) texts.emplace_back(QStringLiteral("menu"), action->text(), menu.font());
        return texts;
    }

    // The window's header over the menu.
    QImage picture() {
        uitest::drainEvents();
        TextLabel* label = title();
        if (!label) return {};
        menu.adjustSize();
        return stacked({label->grab().toImage(), window.row(QStringLiteral("timeline.range"))->grab().toImage(),
                        menu.grab().toImage()});
    }

    popovertest::PopoverState state;
    timelinetest::FakeTimeline fake;
    LagTimelineWindow window;
    QMenu menu;
};

// What a start in `language` shows: the desktop's font, then the app's fonts for the language.
QImage freshStart(AppLanguage language, const QFont& desktop) {
    QGuiApplication::setFont(desktop);
    Languages tables(language);
    LanguageFonts fonts(tables.controller);
    Screens screens(tables.controller);
    return screens.picture();
}

TEST(LanguageFonts, TextBuiltBeforeASwitchTakesTheFormsOfTheNewLanguage) {
    const QFont before = QGuiApplication::font();
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const AppLanguage switches[] = {AppLanguage::ja, AppLanguage::zhHans};
    std::map<AppLanguage, QImage> switched;
    QGuiApplication::setFont(desktop);
    {
        Languages tables(AppLanguage::zhHans);
        LanguageFonts fonts(tables.controller);
        Screens screens(tables.controller);
        for (const AppLanguage language : switches) {
            SCOPED_TRACE("switched to " + rawValue(language).toStdString());
            tables.controller.select(language);
            uitest::drainEvents();
            const QString face = cjkFallbackFamilies(language).value(0);
            for (const auto& [what, text, font] : screens.texts()) {
                const QStringList faces = cjkFacesOf(text, font);
                EXPECT_TRUE(faces.isEmpty() || faces == QStringList{face})
                    << what.toStdString() << " \"" << text.toStdString() << "\" in " << faces.join(u',').toStdString()
                    << ", a start in the language draws it in " << face.toStdString();
            }
            switched[language] = screens.picture();
        }
    }
    for (const AppLanguage language : switches) {
        const QImage fresh = freshStart(language, desktop);
        const QString name = QStringLiteral("language_switch_%1.png").arg(rawValue(language));
        const QImage both = stacked({switched[language], fresh});
        EXPECT_TRUE(both.scaled(both.size() * 2).save(popovertest::outputPath(name)));
        EXPECT_TRUE(switched[language] == fresh) << rawValue(language).toStdString() << " after a switch looks unlike a start in it";
    }
    QGuiApplication::setFont(before);
}

}  // namespace
