#pragma once
// Text comparisons as names are matched here: lower-cased with the default (locale-independent)
// mapping, canonically equivalent texts equal, characters counted as the user perceives them.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace TextRules {

// Lower-cased and canonically composed: equal for texts that differ only in case or composition.
QString folded(const QString& text);

// Where each user-perceived character starts.
std::vector<qsizetype> characterStarts(const QString& text);

// `text` starts with `prefix` and the prefix ends between two characters (a base letter is not a
// prefix of the same letter with an accent that stays combining).
bool hasPrefix(const QString& text, const QString& prefix);

// A name trimmed of white space and line breaks; blank or missing is absent.
std::optional<QString> presentName(const std::optional<QString>& name);

}  // namespace TextRules
