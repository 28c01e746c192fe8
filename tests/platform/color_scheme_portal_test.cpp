// The settings portal's colour scheme, as its two versions answer it and as it announces changes.
#include "platform/desktop/ColorSchemePortal.h"

#include <gtest/gtest.h>

#include <QDBusVariant>

namespace {

using platform::ColorScheme;
using platform::colorSchemeFromPortal;

QVariant wrapped(const QVariant& value, int depth) {
    QVariant out = value;
    for (int i = 0; i < depth; ++i) out = QVariant::fromValue(QDBusVariant(out));
    return out;
}

// ReadOne answers the value in a variant, Read in one more, SettingChanged in one; a portal that
// answers anything but 0, 1 or 2 as a number tells nothing.
TEST(ColorSchemePortal, TheValueIsReadThroughItsVariants) {
    const struct {
        QVariant value;
        ColorScheme expected;
    } cases[] = {
        {QVariant(1u), ColorScheme::dark},
        {QVariant(2u), ColorScheme::light},
        {QVariant(0u), ColorScheme::noPreference},
        {QVariant(1), ColorScheme::dark},
        {QVariant(3u), ColorScheme::unknown},
        {QVariant(-1), ColorScheme::unknown},
        {QVariant(QStringLiteral("1")), ColorScheme::unknown},
        {QVariant(true), ColorScheme::unknown},
        {QVariant(1.0), ColorScheme::unknown},
        {QVariant(), ColorScheme::unknown},
    };
    for (const auto& c : cases) {
        for (const int depth : {0, 1, 2}) {
            EXPECT_EQ(colorSchemeFromPortal(wrapped(c.value, depth)), c.expected)
                << c.value.toString().toStdString() << " in " << depth << " variants";
        }
    }
    // Nesting without end is not followed.
    EXPECT_EQ(colorSchemeFromPortal(wrapped(QVariant(1u), 9)), ColorScheme::unknown);
}

// Without a bus the scheme stays unknown, at once.
TEST(ColorSchemePortal, WithoutABusNothingIsKnown) {
    const platform::ColorSchemePortal portal(QDBusConnection(QStringLiteral("vantorix-no-bus")), nullptr);
    EXPECT_EQ(portal.scheme(), ColorScheme::unknown);
}

}  // namespace
