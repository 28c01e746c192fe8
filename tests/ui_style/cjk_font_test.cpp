// Bold Chinese and Japanese are drawn in a bold face wherever one is installed, whatever face the
// desktop would take CJK glyphs from. The Noto run (tests/fonts/noto-cjk.conf) orders the faces as a
// Debian desktop with both WenQuanYi Micro Hei and Noto Sans CJK does: WenQuanYi, which has no bold
// face, first. With the fixed set alone there is no bold CJK face to prefer.

#include "common/TestFonts.h"
#include "ui_style/AppFont.h"
#include "ui_style/CjkFont.h"
#include "ui_style/support/UiTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

QFontDatabase::WritingSystem scriptOf(AppLanguage language) {
    return language == AppLanguage::ja ? QFontDatabase::Japanese : QFontDatabase::SimplifiedChinese;
}

bool boldFaceInstalled(QFontDatabase::WritingSystem script) {
    for (const QString& family : QFontDatabase::families(script))
        for (const QString& style : QFontDatabase::styles(family))
            if (QFontDatabase::weight(family, style) >= QFont::DemiBold) return true;
    return false;
}

// The faces `text` is drawn in with `font`, as "family style" with their weights.
std::vector<std::pair<QString, int>> facesOf(const QString& text, const QFont& font,
                                             QFontDatabase::WritingSystem script) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QStringList cjkFamilies = QFontDatabase::families(script);
    std::vector<std::pair<QString, int>> faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (!cjkFamilies.contains(raw.familyName())) continue;  // the digits and Latin letters
        faces.emplace_back(raw.familyName() + u' ' + raw.styleName(), QFontDatabase::weight(raw.familyName(), raw.styleName()));
    }
    return faces;
}

TEST(CjkFont, BoldChineseAndJapaneseAreDrawnInABoldFace) {
    // The application font a bare start has: the app's fonts must not depend on anything else.
    const QFont before = QGuiApplication::font();
    QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    struct Case {
        AppLanguage language;
        QString text;
    };
    const Case cases[] = {
        {AppLanguage::zhHans, QStringLiteral("卡顿时间线 · 过去 24 小时")},
        {AppLanguage::ja, QStringLiteral("動作遅延タイムライン · 過去 24 時間")},
    };
    // What a person looks at: each text regular, then semibold as the headings are, then bold.
    QImage picture(520, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    int y = 26;
    bool checked = false;
    for (const Case& c : cases) {
        uitest::TestLanguages languages({QStringLiteral("en-US")}, rawValue(c.language));
        const QFontDatabase::WritingSystem script = scriptOf(c.language);
        const bool boldInstalled = boldFaceInstalled(script);
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
            const QFont font = AppFont::font(18, weight);
            painter.setFont(font);
            painter.drawText(12, y, c.text);
            y += 30;
            if (weight == QFont::Normal || !boldInstalled) continue;
            const auto faces = facesOf(c.text, font, script);
            ASSERT_FALSE(faces.empty()) << "no CJK face drew " << c.text.toStdString();
            for (const auto& [face, faceWeight] : faces) {
                EXPECT_GE(faceWeight, int(QFont::DemiBold))
                    << rawValue(c.language).toStdString() << " at weight " << int(weight) << " in " << face.toStdString()
                    << ", although a bold CJK face is installed";
            }
            checked = true;
        }
    }
    painter.end();
    EXPECT_TRUE(picture.save(testfonts::outputPath(QStringLiteral("cjk_bold.png"))));
    QGuiApplication::setFont(before);
    if (!checked) GTEST_SKIP() << "no CJK face with a bold weight is installed in this font set";
}

// The language's own forms first, faces with a bold weight before those without.
TEST(CjkFont, FallbackFacesPutBoldOnesAndTheLanguagesFormsFirst) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::ja, AppLanguage::ko, AppLanguage::en}) {
        const QStringList faces = cjkFallbackFamilies(language);
        bool plainSeen = false;
        for (const QString& family : faces) {
            bool bold = false;
            for (const QString& style : QFontDatabase::styles(family))
                bold = bold || QFontDatabase::weight(family, style) >= QFont::DemiBold;
            EXPECT_FALSE(bold && plainSeen) << family.toStdString() << " with a bold face comes after one without";
            plainSeen = plainSeen || !bold;
        }
        const QString own = language == AppLanguage::ja ? QStringLiteral("Noto Sans CJK JP")
                            : language == AppLanguage::ko ? QStringLiteral("Noto Sans CJK KR")
                                                          : QStringLiteral("Noto Sans CJK SC");
        if (QFontDatabase::families().contains(own)) { EXPECT_EQ(faces.value(0), own) << rawValue(language).toStdString(); }
    }
}

// Latin letters stay in the face the desktop's font stands for, also where that font is only an
// alias ("Sans Serif", a bare start's): else the first CJK face drew every letter, with a
// full-width "’" ("don’ t").
TEST(CjkFont, LatinTextKeepsTheDesktopsFace) {
    const QFont before = QGuiApplication::font();
    QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const QString desktopFace = QFontInfo(QGuiApplication::font()).family();
    const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(desktopFace);
    if (scripts.contains(QFontDatabase::SimplifiedChinese) || scripts.contains(QFontDatabase::Japanese)) {
        QGuiApplication::setFont(before);
        GTEST_SKIP() << "the desktop's face " << desktopFace.toStdString() << " draws CJK itself";
    }
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans, AppLanguage::ja}) {
        uitest::TestLanguages languages({QStringLiteral("en-US")}, rawValue(language));
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
            QTextLayout layout(QStringLiteral("Close tabs you don\u2019t need"), AppFont::font(13, weight));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns())
                EXPECT_EQ(run.rawFont().familyName().toStdString(), desktopFace.toStdString()) << rawValue(language).toStdString();
        }
    }
    QGuiApplication::setFont(before);
}

}  // namespace
