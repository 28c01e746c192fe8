#pragma once
// The fonts of the suites that draw text, and where their pictures go. ctest runs them with the fixed
// set of tests/fonts/fonts.conf and, a second time, with Noto CJK besides (VANTORIX_TEST_FONTS says
// which); that second run writes its pictures to a folder of its own (VANTORIX_TEST_OUTPUT).

#include <QDir>
#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testfonts {

// Fails when the set ctest asked for is not the one in effect: without the package, or with a
// fontconfig file that did not load (fontconfig then falls back to the machine's own fonts), the
// second run would only repeat the first. Run by hand, without ctest, the machine's fonts serve.
inline void expectTheFontSet() {
    const QString set = qEnvironmentVariable("VANTORIX_TEST_FONTS");
    if (set.isEmpty()) return;
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"DejaVu Sans", "WenQuanYi Micro Hei", "Noto Color Emoji"})
        EXPECT_TRUE(families.contains(QLatin1String(family))) << family << " is not installed: run scripts/setup.sh";
    const bool noto = families.contains(QStringLiteral("Noto Sans CJK SC"));
    if (set == u"noto-cjk") {
        EXPECT_TRUE(noto) << "fonts-noto-cjk is not installed: run scripts/setup.sh";
    } else {
        EXPECT_FALSE(noto) << "the fonts of tests/fonts/fonts.conf are not in effect: FONTCONFIG_PATH="
                           << qgetenv("FONTCONFIG_PATH").constData() << " FONTCONFIG_FILE="
                           << qgetenv("FONTCONFIG_FILE").constData();
    }
}

// `name` in the folder the pictures of this run go to, which is made if need be.
inline QString outputPath(const QString& name) {
    const QString folder = qEnvironmentVariable("VANTORIX_TEST_OUTPUT", QStringLiteral(VANTORIX_TEST_OUTPUT));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

}  // namespace testfonts
