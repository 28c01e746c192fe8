#pragma once
// A colour with a light and a dark variant, chosen each time it is drawn from the appearance in effect.
// Linux has no system colour-scheme query in Qt 6.4: the appearance is read from the lightness of the
// application palette's window colour, so a palette change (theme switch) takes effect on the next paint.

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <optional>

enum class Appearance { light, dark };

// Dark when a GUI application exists and its palette's window colour is dark; light in every other case.
Appearance currentAppearance();

// What VANTORIX_APPEARANCE asks for: "dark" or "light" (any case); nothing for anything else.
std::optional<Appearance> forcedAppearance(const QByteArray& setting);
std::optional<Appearance> forcedAppearance();
// A whole palette of the appearance, for Qt's own controls to match ours.
QPalette paletteFor(Appearance appearance);
// Where VANTORIX_APPEARANCE forces an appearance, gives the application its palette, which then
// stays whatever the desktop's theme does; otherwise the desktop's palette is left as it is. Needs
// a QApplication; call it before any window is shown.
void applyForcedAppearance();

// `color` with its opacity multiplied by `alpha`.
QColor withAlpha(QColor color, qreal alpha);
// The colour `amount` (0 … 1) of the way from `from` to `to`, every channel alpha included.
QColor mixed(const QColor& from, const QColor& to, qreal amount);

class DynamicColor {
public:
    DynamicColor(QColor light, QColor dark) : light_(light), dark_(dark) {}

    static DynamicColor dynamic(QColor light, QColor dark) { return DynamicColor(light, dark); }

    const QColor& light() const { return light_; }
    const QColor& dark() const { return dark_; }
    const QColor& resolved(Appearance appearance) const {
        return appearance == Appearance::dark ? dark_ : light_;
    }
    // The variant for the appearance in effect now; call it at drawing time, not once up front.
    const QColor& resolved() const { return resolved(currentAppearance()); }

    bool operator==(const DynamicColor&) const = default;

private:
    QColor light_;
    QColor dark_;
};

// Both variants with their opacity multiplied by `alpha`.
DynamicColor withAlpha(const DynamicColor& color, qreal alpha);
