/*
 * Answers text, locale and language lookups from an immutable snapshot that joins the choice, the
 * language it resolves to, its table and its locale. A reader takes the snapshot installed for its
 * thread under this instance's key, else the shared one, and holds it by shared pointer, so a
 * switch on another thread cannot change it midway. select() saves the choice, builds the next
 * snapshot, swaps it in under the lock and then posts the notification. captureContext() carries a
 * snapshot to wherever its runner is called.
 */
#include "localization/L10n.h"

#include "localization/SystemLanguages.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"

#include <QUuid>
#include <atomic>

struct L10n::Snapshot {
    AppLanguage selection;
    AppLanguage effective;
    localization::StringTable table;  // implicitly shared: copies share the entries
    QLocale locale;
};

namespace {

AppLanguage effectiveFor(AppLanguage selection, const L10n::PreferredLanguages& preferred) {
    // The system's list is read only for `automatic`. A missing function counts as an empty list,
    // which resolves to English.
    if (selection != AppLanguage::automatic) return selection;
    return resolveAppLanguage(preferred ? preferred() : QStringList());
}

// QLocale wants "zh_Hans"-style names; the codes are tags.
QLocale localeFor(AppLanguage effective) {
    QString name = rawValue(effective);
    name.replace(u'-', u'_');
    return QLocale(name);
}

}  // namespace

L10n::L10n(platform::DefaultsStore& defaults, PreferredLanguages preferredLanguages,
           std::optional<QString> resourceDirectory)
    : threadContextKey_(QStringLiteral("Vantorix.Localization.") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      defaults_(defaults),
      preferredLanguages_(std::move(preferredLanguages)),
      resourceDirectory_(std::move(resourceDirectory)) {
    AppLanguage selection = AppLanguage::automatic;
    if (const auto stored = defaults_.string(defaultsKey)) {
        // An unknown stored code is treated as `automatic`, and the stored value is left as it is.
        selection = fromRawAppLanguage(*stored).value_or(AppLanguage::automatic);
    }
    // Uses the members, because the constructor's parameters have been moved from.
    const AppLanguage effective = effectiveFor(selection, preferredLanguages_);
    snapshot_ = makeSnapshot(selection, effective, loadTable(effective, resourceDirectory_));
}

L10n::~L10n() = default;

namespace {
std::atomic<L10n*> sharedOverride{nullptr};
}

// exchange() installs the instance and fetches the earlier one in a single step. The destructor
// puts that one back, so nested scopes must end in reverse order, and the instance must outlive
// its scope.
L10n::ScopedShared::ScopedShared(L10n& instance) : previous_(sharedOverride.exchange(&instance)) {}

L10n::ScopedShared::~ScopedShared() { sharedOverride.store(previous_); }

L10n& L10n::shared() {
    // Tested before the static below, so a call made under an override does not build the standard
    // instance.
    if (L10n* replaced = sharedOverride.load()) return *replaced;
    // Built once even when first calls race, and never deleted, so it outlasts static objects that
    // use it at exit.
    static L10n* instance = new L10n(platform::DefaultsStore::standard(), &localization::systemPreferredLanguages,
                                     localization::findResourceDirectory());
    return *instance;
}

std::shared_ptr<const L10n::Snapshot> L10n::makeSnapshot(AppLanguage selection, AppLanguage effective,
                                                         localization::StringTable table) {
    return std::make_shared<const Snapshot>(Snapshot{selection, effective, std::move(table), localeFor(effective)});
}

localization::StringTable L10n::loadTable(AppLanguage effective, const std::optional<QString>& resourceDirectory) {
    // Chinese keys are their own texts; its small table only gives this desktop's words where a key
    // names another's (file manager, tray), so every key it lacks still stands for itself.
    if (effective == AppLanguage::automatic || !resourceDirectory) return {};
    return localization::readStringTableFile(*resourceDirectory + u'/' + rawValue(effective) +
                                             QStringLiteral(".lproj/Localizable.strings"));
}

QHash<QString, std::shared_ptr<const L10n::Snapshot>>& L10n::threadContexts() {
    // Each thread has its own hash, so no lock is needed. The keys keep several instances apart on
    // one thread.
    thread_local QHash<QString, std::shared_ptr<const Snapshot>> contexts;
    return contexts;
}

std::shared_ptr<const L10n::Snapshot> L10n::sharedSnapshot() const {
    std::lock_guard guard(lock_);
    // Only the pointer is copied under the lock; the caller then reads the snapshot without it.
    return snapshot_;
}

std::shared_ptr<const L10n::Snapshot> L10n::threadSnapshot() const {
    // Gives a null pointer when nothing is installed, which the callers test.
    return threadContexts().value(threadContextKey_);
}

std::shared_ptr<const L10n::Snapshot> L10n::chooseSnapshot() const {
    // The shared one is copied first, as a reader would; the installed one wins when present.
    auto shared = sharedSnapshot();
    if (auto installed = threadSnapshot()) return installed;
    return shared;
}

std::shared_ptr<const L10n::Snapshot> L10n::activeSnapshot() const {
    if (auto installed = threadSnapshot()) return installed;
    return sharedSnapshot();
}

// Each getter fetches the snapshot anew, so two calls can straddle a switch. Calls that must agree
// belong inside withCurrentSnapshot().
AppLanguage L10n::selection() const { return activeSnapshot()->selection; }
AppLanguage L10n::effective() const { return activeSnapshot()->effective; }
QLocale L10n::locale() const { return activeSnapshot()->locale; }
// The `::` reaches the free function, which the member of the same name hides.
QString L10n::htmlLang() const { return ::htmlLang(effective()); }

QString L10n::localized(const QString& key) const {
    // This pointer keeps the table alive until the text has been copied out.
    const auto snapshot = activeSnapshot();
    const auto found = snapshot->table.constFind(key);
    return found == snapshot->table.cend() ? key : found.value();
}

void L10n::select(AppLanguage language) {
    // Saved before the notification, so observers find the new code in the defaults. On a thread
    // with an installed context, lookups keep answering from that context even after the switch.
    defaults_.setValue(defaultsKey, rawValue(language));
    const AppLanguage effective = effectiveFor(language, preferredLanguages_);
    auto next = makeSnapshot(language, effective, loadTable(effective, resourceDirectory_));  // no lock held
    {
        std::lock_guard guard(lock_);
        snapshot_.swap(next);
    }
    // The old snapshot is released here, outside the lock.
    platform::NotificationCenter::shared().post(didChangeNotification, this);
}

L10n::Runner L10n::captureContext() const {
    // The runner holds copies of the key and the snapshot, not `this`, so later switches do not
    // affect it and it can outlive the instance.
    return [key = threadContextKey_, snapshot = chooseSnapshot()](const std::function<void()>& body) {
        ContextScope scope(key, snapshot);
        if (body) body();
    };
}

L10n::ContextScope::ContextScope(const QString& key, std::shared_ptr<const Snapshot> snapshot)
    : key_(key), previous_(threadContexts().value(key)) {
    threadContexts().insert(key_, std::move(snapshot));
}

L10n::ContextScope::~ContextScope() {
    // Must run on the thread that made the scope, since threadContexts() is per thread.
    if (previous_) threadContexts().insert(key_, std::move(previous_));
    else threadContexts().remove(key_);
}
