#pragma once

#include <QString>
#include <QHashFunctions>

// The network use of one app: an app name, a family key or "#system-services".
struct AppNetUsage {
    QString name;
    double downloadBytesPerSec = 0;
    double uploadBytesPerSec = 0;

    const QString& id() const { return name; }
    bool operator==(const AppNetUsage&) const = default;
};
