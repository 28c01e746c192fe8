#include "app/AppSwitches.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace AppSwitches {

bool showWindowRequested(const QStringList& arguments, const std::optional<QString>& variable) {
    if (arguments.contains(showWindowArgument)) return true;
    return variable && *variable == QLatin1String("1");
}

bool showWindowRequested() {
    std::optional<QString> variable;
    if (qEnvironmentVariableIsSet(showWindowVariable)) variable = qEnvironmentVariable(showWindowVariable);
    return showWindowRequested(QCoreApplication::arguments(), variable);
}

}  // namespace AppSwitches
