#pragma once
// How a start asks for the main window: the argument "--show-window" or the environment variable
// "VANTORIX_SHOW_WINDOW" set to exactly "1".

#include <QString>
#include <QStringList>
#include <optional>

namespace AppSwitches {

inline const QString showWindowArgument = QStringLiteral("--show-window");
inline constexpr const char* showWindowVariable = "VANTORIX_SHOW_WINDOW";

// `arguments` as the process got them (the program name first is harmless); `variable` absent when
// the environment doesn't hold it.
bool showWindowRequested(const QStringList& arguments, const std::optional<QString>& variable);
// The same for this process.
bool showWindowRequested();

}  // namespace AppSwitches
