// Every text the code shows is a Chinese key with a translation in each of the seven tables: the
// string literals of src/ and tools/ that hold Chinese, Japanese or Korean characters are keys,
// however the code hands them on (L, LN, LocalizedText::key, a table of keys, a helper taking a
// key), but for the few listed below that are no key.

#include "localization/AppLanguage.h"
#include "localization/StringTable.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <map>
#include <vector>

namespace {

struct Literal {
    QString text;  // adjacent literals joined, escapes decoded
    int line = 0;  // where the first of them starts
};

QChar at(const QString& source, qsizetype i) { return i < source.size() ? source.at(i) : QChar(); }

// The decoded body of an ordinary literal whose opening quote is at `i`; `i` ends after its closing
// quote. An escape the keys never use stays as written.
QString ordinaryLiteral(const QString& source, qsizetype& i) {
    QString text;
    for (++i; i < source.size() && source.at(i) != u'"' && source.at(i) != u'\n'; ++i) {
        if (source.at(i) != u'\\' || i + 1 >= source.size()) {
            text += source.at(i);
            continue;
        }
        const QChar next = source.at(++i);
        switch (next.unicode()) {
        case 'n': text += u'\n'; break;
        case 't': text += u'\t'; break;
        case '"': case '\\': case '\'': case '?': text += next; break;
        default: text += u'\\'; text += next;
        }
    }
    ++i;
    return text;
}

// The string literals of C++ source text, outside comments and character literals; adjacent
// literals ("a" "b", also across lines and comments) are one.
std::vector<Literal> stringLiterals(const QString& source) {
    static const QRegularExpression prefix(QStringLiteral("(?:u8|u|U|L)?(R?)\"$"));
    std::vector<Literal> found;
    int line = 1;
    bool joinable = false;  // nothing but space and comments since the last literal
    for (qsizetype i = 0; i < source.size();) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'/' && at(source, i + 1) == u'/') {
            while (i < source.size() && source.at(i) != u'\n') ++i;
        } else if (c == u'/' && at(source, i + 1) == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? source.size() : end + 2;
            line += static_cast<int>(QStringView(source).mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'\'' && i > 0 && source.at(i - 1).isDigit()) {
            ++i;  // a digit separator: 60'000
        } else if (c == u'\'') {
            for (++i; i < source.size() && source.at(i) != u'\'' && source.at(i) != u'\n'; ++i)
                if (source.at(i) == u'\\') ++i;
            ++i;
            joinable = false;
        } else if (c == u'"') {
            // A prefix (u8, R …) was read as part of a word just before; look back for it.
            const bool raw = prefix.match(source.left(i + 1).right(4)).captured(1) == u"R";
            const int start = line;
            QString text;
            if (raw) {
                qsizetype open = source.indexOf(u'(', i);
                if (open < 0) open = source.size();
                const QString close = u')' + source.mid(i + 1, open - i - 1) + u'"';
                const qsizetype end = source.indexOf(close, open);
                const qsizetype stop = end < 0 ? source.size() : end;
                text = source.mid(open + 1, stop - open - 1);
                line += static_cast<int>(text.count(u'\n'));
                i = stop + close.size();
            } else {
                text = ordinaryLiteral(source, i);
            }
            if (joinable && !found.empty()) {
                found.back().text += text;
            } else {
                found.push_back({text, start});
            }
            joinable = true;
            continue;
        } else {
            // An encoding prefix before a literal (u8"…") keeps it joinable; anything else ends the run.
            static const QRegularExpression literalPrefix(QStringLiteral("(?:u8|u|U|L)?R?\""));
            if (!QStringLiteral("uULR").contains(c) ||
                !literalPrefix.match(source, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                     .hasMatch())
                joinable = false;
            ++i;
        }
        // Space and comments keep `joinable` as it was.
    }
    return found;
}

bool holdsCjk(const QString& text) {
    static const QRegularExpression cjk(QStringLiteral(
        "[\\x{1100}-\\x{115F}\\x{2E80}-\\x{303E}\\x{3041}-\\x{33FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}"
        "\\x{A000}-\\x{A4CF}\\x{AC00}-\\x{D7A3}\\x{F900}-\\x{FAFF}\\x{FE30}-\\x{FE4F}\\x{FF00}-\\x{FF60}]"));
    return cjk.match(text).hasMatch();
}

// The literals that hold such characters but are no key, by file: each language's name in its own
// language, other desktops' names of processes in Japanese and Korean, a date pattern, and the
// fullwidth colon the Chinese report puts after a translated label.
struct NoKey {
    const char* file;
    const char* text;
};
constexpr NoKey kNoKeys[] = {
    {"src/localization/AppLanguage.cpp", "中文（简体）"},
    {"src/localization/AppLanguage.cpp", "日本語"},
    {"src/localization/AppLanguage.cpp", "한국어"},
    {"src/processes/ProcessFamilies.cpp", "WebKit Web コンテンツ"},
    {"src/processes/ProcessFamilies.cpp", "WebKit 웹 콘텐츠"},
    {"src/processes/ProcessFamilies.cpp", "不明なプロセス"},
    {"src/processes/ProcessFamilies.cpp", "알 수 없는 프로세스"},
    {"src/report/ReportFormat.cpp", "yyyy年M月d日"},
    {"src/report/TimelineReport.cpp", "："},
};

bool isNoKey(const QString& file, const QString& text) {
    for (const NoKey& exempt : kNoKeys)
        if (file == QLatin1String(exempt.file) && text == QString::fromUtf8(exempt.text)) return true;
    return false;
}

// Each key the code uses, with the first place that uses it ("src/ui/X.cpp:12").
std::map<QString, QString> keysInCode() {
    std::map<QString, QString> keys;
    const QString root = QStringLiteral(VANTORIX_SOURCE_TREE);
    for (const QString& folder : {QStringLiteral("src"), QStringLiteral("tools")}) {
        QDirIterator files(root + u'/' + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << path.toStdString();
                continue;
            }
            const QString relative = path.mid(root.size() + 1);
            for (const Literal& literal : stringLiterals(QString::fromUtf8(file.readAll()))) {
                if (!holdsCjk(literal.text) || isNoKey(relative, literal.text)) continue;
                keys.emplace(literal.text, relative + u':' + QString::number(literal.line));
            }
        }
    }
    return keys;
}

TEST(KeysInCode, LiteralsAreReadAsTheCompilerJoinsThem) {
    struct Case {
        const char* source;
        std::vector<Literal> expected;
    };
    const Case cases[] = {
        {"L(QStringLiteral(\"内存\"));", {{"内存", 1}}},
        {"// L(\"注释\")\n/* \"块\" */ x(\"真\");", {{"真", 2}}},
        {"k(\"前半\"\n  // between\n  \"后半\");", {{"前半后半", 1}}},
        {"k(\"a\", \"b\");", {{"a", 1}, {"b", 1}}},
        {"c = '\"'; d(\"引号 \\\"x\\\"\");", {{"引号 \"x\"", 1}}},
        {"u8\"一\" L\"二\"", {{"一二", 1}}},
        {"R\"x(原始 \"字\")x\"", {{"原始 \"字\"", 1}}},
        {"a(\"甲\");\n\nb(\"乙\\n\");", {{"甲", 1}, {"乙\n", 3}}},
        {"n = 60'000; k(\"数\");", {{"数", 1}}},
        {"unterminated(\"尾", {{"尾", 1}}},
    };
    for (const Case& c : cases) {
        const std::vector<Literal> got = stringLiterals(QString::fromUtf8(c.source));
        ASSERT_EQ(got.size(), c.expected.size()) << c.source;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.source;
            EXPECT_EQ(got[i].line, c.expected[i].line) << c.source;
        }
    }
}

TEST(KeysInCode, EveryKeyIsInEachOfTheSevenTables) {
    const std::map<QString, QString> keys = keysInCode();
    // A reader that found nothing would pass the check below: the code has well over a hundred keys.
    ASSERT_GT(keys.size(), 100u);
    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::automatic || language == AppLanguage::zhHans) continue;
        const QString table =
            QStringLiteral("resources/") + rawValue(language) + QStringLiteral(".lproj/Localizable.strings");
        const localization::StringTable entries =
            localization::readStringTableFile(QStringLiteral(VANTORIX_SOURCE_TREE "/") + table);
        ASSERT_FALSE(entries.isEmpty()) << table.toStdString() << " cannot be read";
        for (const auto& [key, where] : keys) {
            EXPECT_TRUE(entries.contains(key))
                << "\"" << key.toStdString() << "\" (" << where.toStdString() << ") is missing from "
                << table.toStdString();
        }
    }
}

TEST(KeysInCode, EveryListedNonKeyIsStillThere) {
    for (const NoKey& exempt : kNoKeys) {
        QFile file(QStringLiteral(VANTORIX_SOURCE_TREE "/") + QLatin1String(exempt.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << exempt.file;
        bool seen = false;
        for (const Literal& literal : stringLiterals(QString::fromUtf8(file.readAll())))
            seen = seen || literal.text == QString::fromUtf8(exempt.text);
        EXPECT_TRUE(seen) << "\"" << exempt.text << "\" is no longer in " << exempt.file << ": drop it from the list";
    }
}

}  // namespace
