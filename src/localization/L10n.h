#pragma once
// The localization engine: the language in use, its string table and locale, run-time switching,
// and per-thread language contexts so a document can be rendered in one language from start to end.

#include "localization/AppLanguage.h"
#include "localization/StringTable.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
class DefaultsStore;
}

class L10n {
    struct Snapshot;

public:
    using PreferredLanguages = std::function<QStringList()>;
    // Runs a body in the language context captured when the runner was made; any thread, any number
    // of times.
    using Runner = std::function<void(const std::function<void()>&)>;

    static inline const QString defaultsKey = QStringLiteral("ZQVantorix_Language");
    static inline const QString didChangeNotification = QStringLiteral("ZQVantorix_L10nDidChange");

    // `defaults` must outlive the instance. An absent resource directory means no tables at all.
    L10n(platform::DefaultsStore& defaults, PreferredLanguages preferredLanguages,
         std::optional<QString> resourceDirectory);
    ~L10n();
    L10n(const L10n&) = delete;
    L10n& operator=(const L10n&) = delete;

    // The standard defaults, the system's preferred languages and the application's resources.
    static L10n& shared();

    // While alive, shared() answers with `instance`, so tests of anything that resolves texts can
    // pick the language and the tables. Not nestable across threads; meant for test set-up.
    class ScopedShared {
    public:
        explicit ScopedShared(L10n& instance);
        ~ScopedShared();
        ScopedShared(const ScopedShared&) = delete;
        ScopedShared& operator=(const ScopedShared&) = delete;

    private:
        L10n* previous_;
    };

    AppLanguage selection() const;
    AppLanguage effective() const;  // never `automatic`
    QLocale locale() const;
    QString htmlLang() const;

    // The key's text in the active table, or the key itself.
    QString localized(const QString& key) const;

    // Persists the choice (also "auto", also when unchanged), reloads the table and posts
    // didChangeNotification; observers run on the main thread.
    void select(AppLanguage language);

    // Runs `body` at once on this thread in the current language context: the one already installed
    // here if any (the outer context wins), otherwise the shared one. Exceptions pass through after
    // the thread's previous context is restored.
    template <typename Body>
    decltype(auto) withCurrentSnapshot(Body&& body) const {
        ContextScope scope(threadContextKey_, chooseSnapshot());
        return std::forward<Body>(body)();
    }

    // The current language context, to be installed later (possibly on another thread) by the runner.
    Runner captureContext() const;

    const QString& threadContextKey() const { return threadContextKey_; }

    // The table of a concrete language from <resourceDirectory>/<code>.lproj/Localizable.strings;
    // empty without a directory, or when the file is missing or malformed. Simplified Chinese has
    // only the few entries whose keys name things of another desktop.
    static localization::StringTable loadTable(AppLanguage effective, const std::optional<QString>& resourceDirectory);

private:
    // Installs a snapshot under `key` for the current thread; the destructor puts back what was there.
    class ContextScope {
    public:
        ContextScope(const QString& key, std::shared_ptr<const Snapshot> snapshot);
        ~ContextScope();
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        QString key_;
        std::shared_ptr<const Snapshot> previous_;
    };

    std::shared_ptr<const Snapshot> sharedSnapshot() const;
    std::shared_ptr<const Snapshot> threadSnapshot() const;
    std::shared_ptr<const Snapshot> chooseSnapshot() const;
    std::shared_ptr<const Snapshot> activeSnapshot() const;
    // This thread's installed contexts, by instance key.
    static QHash<QString, std::shared_ptr<const Snapshot>>& threadContexts();
    static std::shared_ptr<const Snapshot> makeSnapshot(AppLanguage selection, AppLanguage effective,
                                                        localization::StringTable table);

    mutable std::mutex lock_;
    std::shared_ptr<const Snapshot> snapshot_;
    const QString threadContextKey_;
    platform::DefaultsStore& defaults_;
    const PreferredLanguages preferredLanguages_;
    const std::optional<QString> resourceDirectory_;
};
