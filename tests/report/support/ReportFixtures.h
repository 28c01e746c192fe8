#pragma once
// What the report suites share: a language engine on the shipped tables, a fixed health report
// with a hostile process name, and the files they compare against or write.

#include "engine/HealthReport.h"
#include "lag/LagEvent.h"
#include "lag/TimelineSnapshot.h"
#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "report/ReportPage.h"

#include <QString>
#include <memory>

namespace report_testing {

// The shipped string tables in one language, installed as L10n::shared() while alive.
class LanguageScope {
public:
    explicit LanguageScope(AppLanguage language);
    L10n& engine() { return *engine_; }

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;
    std::unique_ptr<L10n> engine_;
    std::unique_ptr<L10n::ScopedShared> scope_;
};

inline const QString hostileName = QStringLiteral("<img src=x onerror=alert(1)>");

// A busy evening on a laptop: every card, four full tables, one process named `hostileName`.
HealthReport fixtureReport();
ReportMachine fixtureMachine();

// The suites run in UTC+8 without daylight saving (set before main), so local times are fixed.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Three events, oldest first: a CPU spike blamed on the hostile name, a memory squeeze without
// culprits, a swap jump.
std::vector<LagEvent> fixtureEvents();
// Three whole days (11 to 14 December 2026, local midnights) in hourly buckets, with an hour-long
// gap in coverage on the second day and the fixture events.
TimelineSnapshot fixtureSnapshot();

QString readText(const QString& path);
// Writes into build/<type>/test-output/ and returns the path.
QString writeOutput(const QString& name, const QString& text);
// The fixture's text, or, with VANTORIX_UPDATE_GOLDEN=1 in the environment, `actual` written as
// the new fixture.
QString golden(const QString& name, const QString& actual);

}  // namespace report_testing
