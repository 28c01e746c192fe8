#include "processes/TextRules.h"

#include <gtest/gtest.h>

namespace {

// Plain ASCII takes a shorter way; every text must fold as lower-casing and composing it does.
TEST(TextRules, FoldedIsLowerCasedAndComposedWhateverTheText) {
    const QString texts[] = {
        QString(),
        QStringLiteral("bash"),
        QStringLiteral("Google Chrome Helper (Renderer)"),
        QStringLiteral("kworker/u16:2-events_unbound"),
        QStringLiteral("ABC-xyz_09 @[]`{}~"),  // the neighbours of A–Z and a–z stay
        QStringLiteral("Ünïcode Äpp"),
        QString::fromUtf8("e\xcc\x81tude"),      // e + combining acute: composed
        QString::fromUtf8("\xc4\xb0stanbul"),    // İ lower-cases to two characters
        QString::fromUtf8("\xce\xa3\xce\x91\xce\xa3"),
        QString::fromUtf8("A\xef\xbc\xa1"),      // a full-width Ａ after an ASCII one
        QString::fromUtf8("\xf0\x9f\x98\x80 Smile"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(TextRules::folded(text), text.toLower().normalized(QString::NormalizationForm_C)) << text.toStdString();
    EXPECT_EQ(TextRules::folded(QStringLiteral("Xorg")), QStringLiteral("xorg"));
    EXPECT_EQ(TextRules::folded(QString::fromUtf8("E\xcc\x81")), QString::fromUtf8("\xc3\xa9"));
}

}  // namespace
