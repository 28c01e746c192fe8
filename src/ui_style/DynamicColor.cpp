/*
 * Decides between light and dark from the application palette, and lets an environment variable
 * replace that palette. A forced appearance has no flag of its own: applyForcedAppearance()
 * installs a palette and currentAppearance() reads it back, so each palette built here must have a
 * window colour on the right side of the threshold. The remaining functions scale opacity and
 * blend colours.
 */
#include "ui_style/DynamicColor.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

Appearance currentAppearance() {
    // The cast fails both with no application object and with a console-only one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return Appearance::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    // Lightness is the mean of the largest and smallest channel: the dark palette's 30, 31, 34
    // gives 32 / 255, about 0.13. Exactly 0.5 counts as light.
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

std::optional<Appearance> forcedAppearance(const QByteArray& setting) {
    // " Dark " is accepted as dark. An unset variable arrives as an empty array and matches
    // neither word.
    const QByteArray value = setting.trimmed().toLower();
    if (value == "dark") return Appearance::dark;
    if (value == "light") return Appearance::light;
    return std::nullopt;
}

std::optional<Appearance> forcedAppearance() { return forcedAppearance(qgetenv("VANTORIX_APPEARANCE")); }

QPalette paletteFor(Appearance appearance) {
    if (appearance == Appearance::light) {
        // Fusion's is light whatever the desktop's theme; the style in use may take its colours from it.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        // The factory gives ownership to the caller and returns null for an unknown style; the
        // palette is then derived from one light grey.
        return fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
    }
    // Roles left unset (placeholder, links) keep the application's own, which read on either.
    QPalette p;
    const QColor window(30, 31, 34);
    const QColor base(24, 25, 27);
    const QColor text(232, 232, 232);
    const QColor disabled(130, 130, 130);
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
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
    // These must follow the general assignments above, which would otherwise overwrite the
    // disabled greys.
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

void applyForcedAppearance() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (const std::optional<Appearance> forced = forcedAppearance()) QApplication::setPalette(paletteFor(*forced));
}

QColor withAlpha(QColor color, qreal alpha) {
    // Scales the opacity already there: 0.5 with alpha 0.8 becomes 0.4. Repeated calls on the
    // result compound.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor mixed(const QColor& from, const QColor& to, qreal amount) {
    // Amounts outside the range stop at the ends, and the end colours come back without a
    // conversion through floats.
    if (amount <= 0) return from;
    if (amount >= 1) return to;
    // A quarter of the way from 0.2 to 0.6 is 0.3.
    const auto lerp = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

DynamicColor withAlpha(const DynamicColor& color, qreal alpha) {
    return DynamicColor(withAlpha(color.light(), alpha), withAlpha(color.dark(), alpha));
}
