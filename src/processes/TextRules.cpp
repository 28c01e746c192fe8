#include "processes/TextRules.h"

#include <QTextBoundaryFinder>

namespace TextRules {

QString folded(const QString& text) {
    // Most process names are plain ASCII, which composition leaves as it is: folded per process
    // and pass, they are only lower-cased, and shared as they are when nothing is upper case.
    bool upper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return text.toLower().normalized(QString::NormalizationForm_C);
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    return upper ? text.toLower() : text;
}

std::vector<qsizetype> characterStarts(const QString& text) {
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype from = 0, at = finder.toNextBoundary(); at >= 0; from = at, at = finder.toNextBoundary())
        starts.push_back(from);
    return starts;
}

bool hasPrefix(const QString& text, const QString& prefix) {
    if (!text.startsWith(prefix)) return false;
    if (prefix.isEmpty() || prefix.size() == text.size()) return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

std::optional<QString> presentName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    QString trimmed = name->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

}  // namespace TextRules
