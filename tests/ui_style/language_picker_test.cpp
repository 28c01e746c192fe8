/*
 * Drives the language menu, the picker button, the header control's style and the self-rebuilding
 * roots as real widgets, and compares what they show with literal texts and colours. A choice runs
 * from a menu action to the controller and its engine; menus and roots then catch up in the event
 * loop, which is why drainEvents stands between most changes and their checks. Rebuilding replaces
 * widgets, so the tests look them up again afterwards. The palette is shared by the whole program,
 * and tests that switch it return it to light.
 */
#include "common/TestFonts.h"
#include "ui_style/DashPalette.h"
#include "ui_style/HeaderControlStyle.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LanguageMenuItems.h"
#include "ui_style/LanguagePickerButton.h"
#include "ui_style/LocalizedRoot.h"
#include "ui_style/support/UiTestSupport.h"

#include "localization/LocalizedText.h"

#include <QActionGroup>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using uitest::drainEvents;
using uitest::useAppearance;
using Languages = uitest::TestController;

// What a language item shows, with the raw language code its action carries as data.
struct MenuRow {
    QString title;
    QString code;
    bool checked;
};

std::vector<MenuRow> languageRows(const QMenu& menu) {
    std::vector<MenuRow> rows;
    for (const QAction* a : menu.actions()) {
        // Valid data marks a language; the separator, the note and the relaunch item carry none
        // and are left out. The rows keep the menu's order.
        if (a->data().isValid()) rows.push_back({a->text(), a->data().toString(), a->isChecked()});
    }
    return rows;
}

// Finds an item by its code, since titles change with the language. The result is null when no
// item matches, and callers here dereference it unchecked. Look the item up again after a language
// change rather than keeping the pointer, as the menu may have been rebuilt.
const QAction* itemFor(const QMenu& menu, AppLanguage language) {
    for (const QAction* a : menu.actions()) {
        if (a->data().toString() == rawValue(language)) return a;
    }
    return nullptr;
}

TEST(LanguageMenuItemsTest, ListsEveryLanguageWithTheCheckOnTheSelection) {
    Languages l({QStringLiteral("de-DE")});  // auto, German system
    LanguageMenuItems menu(l.controller);

    const std::vector<MenuRow> rows = languageRows(menu);
    // The first title is translated, here into German, while each language is listed under its own
    // name. The order is part of what is checked.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("System folgen (automatisch)"), QStringLiteral("auto")},
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("中文（简体）"), QStringLiteral("zh-Hans")},
        {QStringLiteral("日本語"), QStringLiteral("ja")},
        {QStringLiteral("한국어"), QStringLiteral("ko")},
        {QStringLiteral("Deutsch"), QStringLiteral("de")},
        {QStringLiteral("Français"), QStringLiteral("fr")},
        {QStringLiteral("Español"), QStringLiteral("es")},
        {QStringLiteral("Português"), QStringLiteral("pt")},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, expected[i].first);
        EXPECT_EQ(rows[i].code, expected[i].second);
        // The mark follows the selection, not the effective language (German here).
        EXPECT_EQ(rows[i].checked, i == 0) << rows[i].code.toStdString();
    }
    // One choice among them: an exclusive group, which styles draw as radio items.
    for (const AppLanguage language : allAppLanguages) {
        const QActionGroup* group = itemFor(menu, language)->actionGroup();
        ASSERT_TRUE(group && group->isExclusive());
        EXPECT_EQ(group, itemFor(menu, AppLanguage::automatic)->actionGroup());
    }

    // Then a separator, the note (not choosable) and the relaunch item.
    const QList<QAction*> all = menu.actions();
    // Nine language items, the separator, the note and the relaunch item make 12, so the tail sits
    // at indexes 9, 10 and 11. The assertion stops the test before those indexes could run past
    // the end.
    ASSERT_EQ(all.size(), 12);
    EXPECT_TRUE(all[9]->isSeparator());
    EXPECT_FALSE(all[10]->isEnabled());
    EXPECT_TRUE(all[10]->text().startsWith(QStringLiteral("Fenstertitel")));
    EXPECT_TRUE(all[11]->isEnabled());
    EXPECT_EQ(all[11]->text(), QStringLiteral("Vantorix erneut öffnen"));
}

TEST(LanguageMenuItemsTest, ChoosingALanguageSelectsItAndMovesTheCheck) {
    Languages l({QStringLiteral("de-DE")});
    LanguageMenuItems menu(l.controller);
    // Triggering the action takes the path of a click without needing an open menu. The cast is
    // there because itemFor returns a const pointer.
    const_cast<QAction*>(itemFor(menu, AppLanguage::ja))->trigger();
    drainEvents();

    EXPECT_EQ(l.controller.selection(), AppLanguage::ja);
    EXPECT_EQ(l.languages.engine().effective(), AppLanguage::ja);
    for (const MenuRow& row : languageRows(menu)) {
        EXPECT_EQ(row.checked, row.code == QStringLiteral("ja")) << row.code.toStdString();
    }
    EXPECT_EQ(itemFor(menu, AppLanguage::automatic)->text(), QStringLiteral("システムに従う（自動）"));
    EXPECT_EQ(menu.actions().at(11)->text(), QStringLiteral("Vantorix を開き直す"));
    // Still 12: the Japanese items took the place of the German ones and were not added after
    // them.
    EXPECT_EQ(menu.actions().size(), 12);
}

TEST(LanguageMenuItemsTest, AChangeWhileItIsOpenShowsOnceItHasClosed) {
    Languages l({QStringLiteral("de-DE")});
    LanguageMenuItems menu(l.controller);
    // popup returns at once, where exec would block, so the language can change while the menu is
    // on screen.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(menu.isVisible());
    // The list holds pointers, so comparing it later detects a rebuild even if the new items had
    // the same texts. The old pointers are compared, not followed.
    const QList<QAction*> shown = menu.actions();
    l.controller.select(AppLanguage::ja);  // from elsewhere, under the pointer
    drainEvents();
    EXPECT_EQ(menu.actions(), shown) << "rebuilt under the pointer";
    EXPECT_EQ(itemFor(menu, AppLanguage::automatic)->text(), QStringLiteral("System folgen (automatisch)"));

    // Closing releases the change held back so far; the texts and the check are read after another
    // drain.
    menu.close();
    drainEvents();
    EXPECT_EQ(itemFor(menu, AppLanguage::automatic)->text(), QStringLiteral("システムに従う（自動）"));
    for (const MenuRow& row : languageRows(menu)) EXPECT_EQ(row.checked, row.code == QStringLiteral("ja"));
}

TEST(LanguageMenuItemsTest, SimplifiedChineseShowsTheKeys) {
    // A German system with a stored zh-Hans: German texts here would mean the stored choice had
    // been ignored.
    Languages l({QStringLiteral("de-DE")}, QStringLiteral("zh-Hans"));
    LanguageMenuItems menu(l.controller);
    // The keys handed to L are themselves Chinese, as in the LocalizedRoot tests below, so this
    // language shows them as they are.
    EXPECT_EQ(itemFor(menu, AppLanguage::automatic)->text(), QStringLiteral("跟随系统（自动）"));
    EXPECT_EQ(menu.actions().at(10)->text(), QStringLiteral("窗口标题等少量系统文字会在重新打开 Vantorix 后更新。"));
    EXPECT_EQ(menu.actions().at(11)->text(), QStringLiteral("重新打开 Vantorix"));
}

TEST(LanguagePickerButtonTest, LabelTooltipAndIdentifier) {
    Languages l({QStringLiteral("de-DE")});
    LanguagePickerButton button(l.controller);
    // The label names the selection. The effective language is German already, so a label taken
    // from that would read Deutsch.
    EXPECT_EQ(button.labelText(), QStringLiteral("System folgen (automatisch)"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Sprache"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Sprache"));
    EXPECT_EQ(button.objectName(), QStringLiteral("settings.language"));
    EXPECT_EQ(button.menu(), button.languageMenu());

    const int autoWidth = button.sizeHint().width();
    l.controller.select(AppLanguage::de);
    // Read without draining: the button has to follow within the select call. Effective stays de,
    // so the change of selection alone must be enough to update it.
    EXPECT_EQ(button.labelText(), QStringLiteral("Deutsch"));
    EXPECT_LT(button.sizeHint().width(), autoWidth);  // ideal size: never cut, never padded out
}

TEST(HeaderControlStyleTest, PressAndHoverDecideTextFillAndStroke) {
    struct Case {
        bool pressed, hovering;
        qreal textOpacity;
        QColor fill, stroke;
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // Colours resolve against the current palette, so the expected values below are computed
        // after the switch, once per appearance.
        useAppearance(appearance);
        QColor hoverFill = DashPalette::rowHover().resolved();
        // Hovering without pressing uses the row colour at four fifths of its own alpha; an alpha
        // of 0.5 would become 0.4.
        hoverFill.setAlphaF(hoverFill.alphaF() * 0.8f);
        const QColor rowHover = DashPalette::rowHover().resolved();
        const QColor stroke = DashPalette::cardStroke().resolved();
        const QColor clear(Qt::transparent);
        // Pressing outranks hovering for text and fill: 0.55 and the full row colour either way.
        // The stroke depends on hovering alone, which is why strokeColor takes no argument.
        const Case cases[] = {
            {true, true, 0.55, rowHover, stroke},
            {true, false, 0.55, rowHover, clear},
            {false, true, 1.0, hoverFill, stroke},
            {false, false, 0.85, DashPalette::controlBg().resolved(), clear},
        };
        for (const Case& c : cases) {
            const HeaderControlStyle style{c.hovering};
            EXPECT_DOUBLE_EQ(style.textOpacity(c.pressed), c.textOpacity);
            QColor text = DashPalette::secondaryText().resolved();
            // The opacity multiplies the alpha the text colour already has and does not replace
            // it.
            text.setAlphaF(float(text.alphaF() * c.textOpacity));
            EXPECT_EQ(style.textColor(c.pressed), text);
            EXPECT_EQ(style.fillColor(c.pressed), c.fill);
            EXPECT_EQ(style.strokeColor(), c.stroke);
        }
    }
    useAppearance(Appearance::light);
}

TEST(LocalizedRootTest, RebuildsOnlyWhenTheShownLanguageChanges) {
    Languages l({QStringLiteral("en-US")});
    int builds = 0;
    LocalizedRoot root(
        [&builds] {
            ++builds;
            return new QLabel(L(QStringLiteral("语言")));
        },
        l.controller);
    ASSERT_EQ(builds, 1);
    // A QPointer turns null when its widget is destroyed, so it can tell later whether the old
    // content is really gone.
    QPointer<QWidget> first = root.content();
    EXPECT_EQ(root.locale().language(), QLocale::English);

    l.controller.select(AppLanguage::en);  // selection changes, English still shown
    drainEvents();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(root.content(), first.data());

    l.controller.select(AppLanguage::ja);
    // Draining also carries out deferred deletions, so content handed to deleteLater is destroyed
    // before first is checked.
    drainEvents();
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(first.isNull());  // the old subtree and its state are gone
    EXPECT_EQ(qobject_cast<QLabel*>(root.content())->text(), QStringLiteral("言語"));
    EXPECT_EQ(root.locale().language(), QLocale::Japanese);
    EXPECT_EQ(root.content()->locale().language(), QLocale::Japanese);
}

TEST(LocalizedRootTest, ChoosingInTheMenuRebuildsEveryRootAndThePickerComesBackUnhovered) {
    Languages l({QStringLiteral("de-DE")});
    // Runs once for each root and again on each rebuild, so every content gets a picker of its
    // own. It refers to l, which is declared before both roots and therefore outlives them.
    const auto scene = [&l] {
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new LanguagePickerButton(l.controller));
        return w;
    };
    LocalizedRoot mainWindow(scene, l.controller);
    LocalizedRoot panel(scene, l.controller);
    auto* picker = mainWindow.content()->findChild<LanguagePickerButton*>();
    ASSERT_NE(picker, nullptr);
    // Sent straight to the button, so the hover state does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(picker, &enter);
    ASSERT_TRUE(picker->hovering());

    // The action that starts the rebuild belongs to the picker being replaced.
    const_cast<QAction*>(itemFor(*picker->languageMenu(), AppLanguage::ja))->trigger();
    // After this the old picker pointer must not be used; the loop finds the replacement in each
    // root. The panel's menu was never touched, so its new label shows that the change reached it
    // through the shared controller.
    drainEvents();

    for (LocalizedRoot* root : {&mainWindow, &panel}) {
        auto* fresh = root->content()->findChild<LanguagePickerButton*>();
        ASSERT_NE(fresh, nullptr);
        EXPECT_FALSE(fresh->hovering());
        EXPECT_EQ(fresh->labelText(), QStringLiteral("日本語"));
        EXPECT_EQ(fresh->toolTip(), QStringLiteral("言語"));
    }
}

// The picker as the user sees it, open: the pill above its menu, in the given appearance.
QImage renderOpenPicker(LanguageController& controller) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette p = panel.palette();
    // Works together with autoFillBackground above: without it this plain widget would not paint
    // its Window colour.
    p.setColor(QPalette::Window, DashPalette::header().resolved());
    panel.setPalette(p);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* button = new LanguagePickerButton(controller);
    layout->addWidget(button, 0, Qt::AlignLeft);
    // The panel is never shown, so it has to be given its size here before it is grabbed.
    panel.adjustSize();

    // The menu is a window of its own and would be absent from a grab of the panel, so it is sized
    // and grabbed separately.
    QMenu* menu = button->languageMenu();
    menu->ensurePolished();
    menu->adjustSize();
    const QPixmap menuImage = menu->grab();
    const QPixmap panelImage = panel.grab();

    // Room for the panel, a gap of 2, the menu indented by 12, and 8 rows below. A 200x40 panel
    // with a 180x300 menu gives 200x350: the menu covers x 12 to 192 and y 42 to 342.
    QImage out(QSize(std::max(panelImage.width(), menuImage.width() + 12), panelImage.height() + menuImage.height() + 10),
               QImage::Format_ARGB32_Premultiplied);
    // The rows under the menu keep this colour, and the render test reads its bottom-right pixel
    // there to tell light from dark.
    out.fill(DashPalette::window().resolved());
    QPainter painter(&out);
    painter.drawPixmap(0, 0, panelImage);
    painter.drawPixmap(12, panelImage.height() + 2, menuImage);
    return out;
}

TEST(LanguagePickerRender, SavesTheOpenPickerInLightAndDark) {
    Languages l({QStringLiteral("en-US")}, QStringLiteral("zh-Hans"));
    for (const auto& [appearance, name] : {std::pair{Appearance::light, "language_picker_light.png"},
                                           std::pair{Appearance::dark, "language_picker_dark.png"}}) {
        useAppearance(appearance);
        const QImage image = renderOpenPicker(l.controller);
        ASSERT_FALSE(image.isNull());
        const QString path = testfonts::outputPath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // The background follows the appearance.
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).lightnessF() < 0.5,
                  appearance == Appearance::dark);
    }
    useAppearance(Appearance::light);
}

TEST(LocalizedRootTest, TheControlThatHadTheFocusHasItInTheNewContent) {
    Languages l({QStringLiteral("en-US")});
    std::vector<QWidget*> focused;  // outlives the window, whose hiding still tells of the focus
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // Sits ahead of the root in the tab order, a likely place for the focus to land if the focused
    // button simply vanished.
    auto* outside = new QPushButton(QStringLiteral("outside"), &window);
    outside->setFocusPolicy(Qt::TabFocus);
    column->addWidget(outside);
    auto* root = new LocalizedRoot(
        [] {
            auto* content = new QWidget;
            auto* rows = new QVBoxLayout(content);
            // Two buttons with the same text: only the object name tells which one had the focus,
            // so falling back to the first one would fail the test.
            for (const char* name : {"first", "settings.language"}) {
                auto* button = new QPushButton(L(QStringLiteral("语言")), content);
                button->setObjectName(QString::fromLatin1(name));
                button->setFocusPolicy(Qt::TabFocus);
                rows->addWidget(button);
            }
            return content;
        },
        l.controller, &window);
    column->addWidget(root);
    window.show();
    window.activateWindow();
    // Widgets report hasFocus only in the active window, so the window is made active before the
    // focus is set.
    QApplication::setActiveWindow(&window);
    root->content()->findChild<QPushButton*>(QStringLiteral("settings.language"))->setFocus(Qt::TabFocusReason);

    // Connected after the initial setFocus, so the list holds just the moves caused by the
    // rebuild. A passing null, when nothing has the focus, would be recorded too and fail the
    // comparison at the end.
    QObject::connect(qApp, &QApplication::focusChanged, &window, [&focused](QWidget*, QWidget* now) { focused.push_back(now); });
    l.controller.select(AppLanguage::ja);
    drainEvents();
    auto* picker = root->content()->findChild<QPushButton*>(QStringLiteral("settings.language"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->text(), QStringLiteral("言語"));
    EXPECT_TRUE(picker->hasFocus());
    // Straight there: never through another widget of the window on the way.
    EXPECT_EQ(focused, std::vector<QWidget*>{picker});
}

}  // namespace
