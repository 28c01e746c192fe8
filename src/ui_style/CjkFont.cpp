/*
 * Chooses up to three installed CJK families for a language and places them behind a font's own
 * families. The search result passes through a cached lookup into the list for one font, then into
 * the font itself, which also gets the language's style strategy. Both caches last as long as the
 * process, so a face installed later is not seen until a restart. A LanguageFonts object applies
 * this to the application font at once, and repeats it there and on widgets when the effective
 * language changes.
 */
#include "ui_style/CjkFont.h"

#include "ui_style/LanguageController.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QWidget>
#include <algorithm>
#include <mutex>

namespace {

// Families fontconfig knows by these names, in the order the forms are preferred.
QStringList namedFamilies(AppLanguage language) {
    QStringList forms;
    switch (language) {
    case AppLanguage::ja: forms = {QStringLiteral("JP"), QStringLiteral("SC"), QStringLiteral("KR")}; break;
    case AppLanguage::ko: forms = {QStringLiteral("KR"), QStringLiteral("SC"), QStringLiteral("JP")}; break;
    default: forms = {QStringLiteral("SC"), QStringLiteral("JP"), QStringLiteral("KR")}; break;
    }
    QStringList names;
    // Two loops keep every Noto form ahead of any Source Han form: Korean gives Noto KR, SC, JP,
    // then Source Han KR, SC, JP. The other languages' forms stay in the list because a glyph in a
    // foreign form is better than an empty box.
    for (const QString& form : forms) names << QStringLiteral("Noto Sans CJK ") + form;
    for (const QString& form : forms) names << QStringLiteral("Source Han Sans ") + form;
    names << QStringLiteral("WenQuanYi Zen Hei") << QStringLiteral("WenQuanYi Micro Hei")
          << QStringLiteral("Droid Sans Fallback");
    return names;
}

QFontDatabase::WritingSystem writingSystem(AppLanguage language) {
    switch (language) {
    case AppLanguage::ja: return QFontDatabase::Japanese;
    case AppLanguage::ko: return QFontDatabase::Korean;
    default: return QFontDatabase::SimplifiedChinese;
    }
}

// DemiBold is the threshold, so a family that stops at Medium counts as having no bold.
bool hasBold(const QString& family) {
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.begin(), styles.end(),
                       [&family](const QString& style) { return QFontDatabase::weight(family, style) >= QFont::DemiBold; });
}

QStringList find(AppLanguage language) {
    const QStringList installed = QFontDatabase::families();
    QStringList candidates;
    for (const QString& name : namedFamilies(language))
        if (installed.contains(name)) candidates << name;
    // Other faces of the script, after the known ones.
    for (const QString& family : QFontDatabase::families(writingSystem(language)))
        if (!candidates.contains(family) && !QFontDatabase::isPrivateFamily(family)) candidates << family;
    // Stable, so the preference order survives inside each group: regular-only A, then bold B and
    // C, become B, C, A. It has to run before the cut to three, or a bold face in fourth place
    // would be lost.
    std::stable_partition(candidates.begin(), candidates.end(), hasBold);
    // A few are enough: each one is a font the text engine may open for a glyph.
    return candidates.mid(0, 3);
}

}  // namespace

QStringList cjkFallbackFamilies(AppLanguage language) {
    static std::mutex lock;
    static QHash<AppLanguage, QStringList> found;
    const std::lock_guard<std::mutex> guard(lock);
    auto it = found.find(language);
    // An empty result is stored too, so a system without CJK fonts is searched once per language.
    if (it == found.end()) it = found.insert(language, find(language));
    return *it;
}

QStringList withCjkFallbacks(const QFont& font, AppLanguage language) {
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    const QStringList cjk = cjkFallbackFamilies(language);
    if (cjk.isEmpty()) return families;
    // Asked for by widgets as they paint: the face and its scripts are looked up once per list.
    static std::mutex lock;
    static QHash<QPair<QStringList, AppLanguage>, QStringList> known;
    const std::lock_guard<std::mutex> guard(lock);
    // Built before the list is edited below, so the same request finds its entry next time. Size
    // and weight are not part of it.
    const QPair<QStringList, AppLanguage> key(families, language);
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QString face = QFontInfo(font).family();
    const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(face);
    const bool drawsCjk = scripts.contains(QFontDatabase::SimplifiedChinese) || scripts.contains(QFontDatabase::Japanese) ||
                          scripts.contains(QFontDatabase::Korean);
    // With "Sans Serif" standing for DejaVu Sans, the list becomes DejaVu Sans, Sans Serif, then
    // the CJK faces.
    if (!face.isEmpty() && !drawsCjk && !families.contains(face)) families.prepend(face);
    // CJK faces already named are taken out before the list is appended, so a second pass adds no
    // duplicates and the language's own order wins.
    families.removeIf([&cjk](const QString& family) { return cjk.contains(family); });
    return *known.insert(key, families + cjk);
}

QFont withCjkFaces(QFont font, AppLanguage language) {
    // One strategy per order of faces: Chinese's (every other language's too), Japanese's, Korean's.
    constexpr int keys = QFont::PreferOutline | QFont::PreferMatch;
    const int key = language == AppLanguage::ja ? QFont::PreferOutline : language == AppLanguage::ko ? QFont::PreferMatch : 0;
    font.setFamilies(withCjkFallbacks(font, language));
    // Both bits are cleared first, so a font going from Japanese to Korean does not carry the two
    // together. Other strategy flags are kept.
    font.setStyleStrategy(QFont::StyleStrategy((font.styleStrategy() & ~keys) | key));
    return font;
}

QString preferCjkCapableFont(AppLanguage language) {
    const QStringList cjk = cjkFallbackFamilies(language);
    if (cjk.isEmpty()) return {};
    QGuiApplication::setFont(withCjkFaces(QGuiApplication::font(), language));
    return cjk.front();
}

LanguageFonts::LanguageFonts(LanguageController& language) : applied_(language.effective()) {
    preferCjkCapableFont(applied_);
    // The lambda holds this object's pointer and the connection has no receiver to end it, so the
    // destructor must disconnect.
    connection_ = QObject::connect(&language, &LanguageController::changed, [this, &language] { follow(language.effective()); });
}

LanguageFonts::~LanguageFonts() {
    QObject::disconnect(connection_);
}

void LanguageFonts::follow(AppLanguage language) {
    // The signal also fires when only the selection moves, as from automatic to the language
    // already in effect.
    if (language == applied_) return;
    // Must be read before applied_ is overwritten: these names identify the widget fonts to
    // convert.
    const QStringList before = cjkFallbackFamilies(applied_);
    applied_ = language;
    preferCjkCapableFont(language);
    // A widget given a font of its own keeps it through a change of the application font.
    const auto fromBefore = [&before](const QString& family) { return before.contains(family); };
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        QStringList families = font.families();
        if (std::none_of(families.cbegin(), families.cend(), fromBefore)) continue;
        // withCjkFallbacks removes only the new language's faces; an old one missing from that
        // list would otherwise stay ahead of them.
        families.removeIf(fromBefore);
        font.setFamilies(families);
        widget->setFont(withCjkFaces(font, language));
    }
}
