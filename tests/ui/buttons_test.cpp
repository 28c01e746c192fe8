// The kit's buttons as a pointer and a keyboard use them: hover on enter and off on leave, held
// down while the button is pressed, one click on release, Space for a click, a focus ring only
// where the keyboard put the focus, and an owner lighting its buttons.

#include "ui/MenuTestSupport.h"
#include "ui/common/Buttons.h"
#include "ui/common/Widgets.h"
#include "ui/popover/DiagnosticControls.h"
#include "ui_style/AppFont.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using menutest::press;
using uitest::hover;

// Sends one half of a click to the widget's centre. By Qt's convention the held buttons of a
// release no longer include the one let go, so they are empty there, while a press counts its own
// button.
void send(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// One of each kind of kit button, in a window of its own.
struct Kind {
    const char* name;
    // The button, or the picker around it, becomes a child of the given widget, which owns it and
    // must outlive its use.
    std::function<HoverButton*(QWidget*)> make;
};

const Kind kinds[] = {
    {"icon", [](QWidget* parent) {
         auto* b = new IconButton(QStringLiteral("pin"), {.hoverColor = DashPalette::primaryText()}, parent);
         // There is no layout in the test window, so each maker sees to the size itself; the
         // pointer events aim at the centre of that area.
         b->setFixedSize(22, 20);
         return b;
     }},
    {"popover icon", [](QWidget* parent) {
         IconButton* b = DiagnosticControls::iconButton(QStringLiteral("macwindow"), 10, SymbolIcons::Weight::regular,
                                                        std::nullopt, parent);
         // Turns the fade off, so the hover amount is at its end value as soon as the pointer
         // enters, as the test for all kinds expects.
         b->setReduceMotion(true);
         return b;
     }},
    {"link", [](QWidget* parent) {
         auto* b = new LinkButton(AppFont::font(12, QFont::Medium), parent);
         b->setText(QStringLiteral("Open timeline"));
         b->setChevron(7);
         // Comes after the text and the chevron, since the size hint is to account for both.
         b->resize(b->sizeHint());
         return b;
     }},
    {"segment", [](QWidget* parent) {
         auto* picker = new SegmentedPicker({QStringLiteral("CPU"), QStringLiteral("Memory")},
                                            SegmentedPicker::Size::small, parent);
         picker->adjustSize();
         // The picker stays the parent, and only its second segment is tested. Should a segment
         // stop being a HoverButton, the cast gives null.
         return qobject_cast<HoverButton*>(picker->segment(1));
     }},
};

TEST(KitButtons, HoverPressAndClickFromThePointerAndSpace) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        HoverButton* button = kind.make(&window);
        ASSERT_NE(button, nullptr);
        window.show();
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });

        EXPECT_FALSE(button->hovered());
        hover(button, true);
        EXPECT_TRUE(button->hovered());
        EXPECT_EQ(button->hoverAmount(), 1.0) << "at once without a fade";
        // The click must come with the release: after the press the button is down and the count
        // is still 0, after the release it is 1.
        send(button, QEvent::MouseButtonPress);
        EXPECT_TRUE(button->isDown());
        EXPECT_EQ(clicks, 0);
        send(button, QEvent::MouseButtonRelease);
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(clicks, 1);
        hover(button, false);
        EXPECT_FALSE(button->hovered());
        EXPECT_EQ(button->hoverAmount(), 0.0);

        send(button, QEvent::MouseButtonPress, Qt::RightButton);
        send(button, QEvent::MouseButtonRelease, Qt::RightButton);
        EXPECT_EQ(clicks, 1) << "only the left button clicks";
        press(button, {Qt::Key_Space});
        EXPECT_EQ(clicks, 2);
    }
}

TEST(KitButtons, TheFocusRingShowsWhereverAClickDidNotPutTheFocus) {
    // One way of getting the focus, with the ring expected at its end. The reasons are applied in
    // turn, so the last one can be judged against what came before.
    struct Case {
        std::vector<Qt::FocusReason> reasons;  // the focus comes, leaves and comes again for each
        bool keyPressed;
        bool ring;
    };
    const Case cases[] = {
        {{Qt::TabFocusReason}, false, true},
        {{Qt::BacktabFocusReason}, false, true},
        {{Qt::MouseFocusReason}, false, false},
        {{Qt::ActiveWindowFocusReason}, false, true},  // a window's first focus: the keyboard starts here
        {{Qt::OtherFocusReason}, false, true},
        {{Qt::MouseFocusReason}, true, true},  // a key pressed since shows where the focus is
        // Coming back with the window or from a menu, the ring shows as it did.
        {{Qt::MouseFocusReason, Qt::ActiveWindowFocusReason}, false, false},
        {{Qt::TabFocusReason, Qt::PopupFocusReason}, false, true},
        {{Qt::MouseFocusReason, Qt::TabFocusReason}, false, true},
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            // Only the last reason is named in the trace, as its number, so cases that end in the
            // same reason look alike there.
            SCOPED_TRACE(std::string(kind.name) + " reason " + std::to_string(int(c.reasons.back())));
            QWidget window;
            HoverButton* button = kind.make(&window);
            // Takes the focus from clicks as well as from Tab, as the cases with the mouse reason
            // suppose; by itself a kit button takes it from Tab only.
            button->setFocusPolicy(Qt::StrongFocus);
            window.show();
            window.activateWindow();
            QApplication::setActiveWindow(&window);
            // The same reason can end differently: the window's activation alone shows the ring,
            // but after a mouse focus it leaves the ring off, because the button goes by how it
            // last had the focus.
            for (const Qt::FocusReason reason : c.reasons) {
                button->clearFocus();  // activating the window may have given it the focus already
                button->setFocus(reason);
            }
            ASSERT_TRUE(button->hasFocus());
            // Shift does nothing on the button itself, so the ring can only come from a key having
            // been pressed.
            if (c.keyPressed) press(button, {Qt::Key_Shift});
            EXPECT_EQ(button->showsFocusRing(), c.ring);
            button->clearFocus();
            EXPECT_FALSE(button->showsFocusRing());
        }
    }
}

TEST(KitButtons, TabReachesThemAndReturnPressesThem) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        HoverButton* button = kind.make(&window);
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        // Sends press and release straight to the button, so the window need be neither shown nor
        // active. Each pair may count as one click at most.
        const auto key = [button](int key, Qt::KeyboardModifiers modifiers) {
            QKeyEvent down(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(button, &down);
            QKeyEvent up(QEvent::KeyRelease, key, modifiers);
            QApplication::sendEvent(button, &up);
        };
        key(Qt::Key_Return, Qt::NoModifier);
        // Enter on the number pad arrives with the keypad modifier, which must not be taken for a
        // shortcut; Control below must be.
        key(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 2);
        key(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks, 2) << "a shortcut of the window, not the button's";
    }
}

TEST(KitButtons, AnOwnerLightsAButtonAsThePointerDoes) {
    IconButton button(QStringLiteral("folder"), {.hoverColor = DashPalette::primaryText(), .plate = DashPalette::rowHover()});
    // At rest the plate is fully transparent, so only its alpha is compared.
    EXPECT_EQ(button.plateColor().alpha(), 0);
    button.setEmphasized(true);
    EXPECT_TRUE(button.lit());
    // Lit and hovered are separate: the owner's emphasis lights the button without pretending that
    // the pointer is over it.
    EXPECT_FALSE(button.hovered());
    EXPECT_EQ(button.symbolColor(), DashPalette::primaryText().resolved());
    EXPECT_EQ(button.plateColor(), DashPalette::rowHover().resolved());
    hover(&button, true);
    hover(&button, false);
    EXPECT_TRUE(button.lit()) << "the pointer leaving does not put out what the owner lit";
    // With the pointer gone and the emphasis taken back, neither reason to be lit is left, and the
    // symbol returns to its resting colour.
    button.setEmphasized(false);
    EXPECT_FALSE(button.lit());
    EXPECT_EQ(button.symbolColor(), DashPalette::secondaryText().resolved());
    button.setEnabled(false);
    // Disabled, the symbol keeps its colour at 0.4 of its alpha: 1.0 would become 0.4. The
    // tolerance covers the rounding in QColor's stored alpha.
    EXPECT_NEAR(button.symbolColor().alphaF(), DashPalette::secondaryText().resolved().alphaF() * 0.4, 0.01);
}

}  // namespace
