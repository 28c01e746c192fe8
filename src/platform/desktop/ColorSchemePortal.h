#pragma once
// The desktop's light or dark preference as the settings portal tells it (org.freedesktop.portal.Settings,
// "org.freedesktop.appearance" "color-scheme"), followed while it changes. Main thread.

#include "platform/desktop/ColorScheme.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

class QDBusVariant;

namespace platform {

// The scheme a portal's value stands for, however deeply it comes wrapped in variants: 1 dark, 2 light,
// 0 no preference; anything else (a string, a number out of range) is unknown.
ColorScheme colorSchemeFromPortal(const QVariant& value);

class ColorSchemePortal final : public QObject {
    Q_OBJECT

public:
    // Asks the portal without waiting for it: the scheme is unknown until it answers (changed() then
    // tells), or stays so where it does not; then follows its announcements. On the session bus.
    explicit ColorSchemePortal(QObject* parent = nullptr);
    ColorSchemePortal(QDBusConnection bus, QObject* parent);

    ColorScheme scheme() const { return scheme_; }

signals:
    void changed();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(ColorScheme scheme);

    QDBusConnection bus_;
    ColorScheme scheme_ = ColorScheme::unknown;
    bool announced_ = false;  // an announcement is newer than any answer still on its way
};

}  // namespace platform
