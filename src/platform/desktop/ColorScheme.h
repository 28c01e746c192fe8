#pragma once
// The desktop's light or dark preference.

namespace platform {

// unknown: nothing told it; noPreference: the desktop said it has none.
enum class ColorScheme { unknown, noPreference, dark, light };

}  // namespace platform
