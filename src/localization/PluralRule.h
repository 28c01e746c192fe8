#pragma once

#include "localization/AppLanguage.h"

#include <cstdint>

namespace PluralRule {

// Whether `count` takes the singular ("#one") form in `language`.
bool isOne(int64_t count, AppLanguage language);

}  // namespace PluralRule
