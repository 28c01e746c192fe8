#pragma once
// How names break ties everywhere in this module: ascending Unicode code points of the
// canonically composed (NFC) text. QString's own operator< compares UTF-16 units, which puts
// characters past U+FFFF before U+E000..U+FFFF, and localeAwareCompare depends on the locale.

#include <QString>

namespace NameOrder {

// Compares two texts by code points as they are (no normalisation). <0, 0 or >0.
int compareCodePoints(const QString& a, const QString& b);

// NFC first, then code points. Texts equal after composition fall back to their raw code points,
// so distinct texts never compare equal.
bool less(const QString& a, const QString& b);

}  // namespace NameOrder
