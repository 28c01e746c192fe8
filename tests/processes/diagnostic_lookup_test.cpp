#include "processes/DiagnosticApplicationLookup.h"

#include <gtest/gtest.h>

namespace {

using platform::RunningApp;

RunningApp app(int32_t pid, std::optional<QString> name, std::optional<QString> identifier) {
    RunningApp a;
    a.pid = pid;
    a.localizedName = std::move(name);
    a.bundleIdentifier = std::move(identifier);
    return a;
}

TEST(DiagnosticApplicationLookup, FindsByNameOrBundleIdentifierInListOrder) {
    const std::vector<RunningApp> apps{
        app(1, std::nullopt, std::nullopt),
        app(2, QStringLiteral("Foo"), QStringLiteral("org.example.Foo")),
        app(3, QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus")),
        app(4, QStringLiteral("org.gnome.Nautilus"), std::nullopt),
        app(5, QStringLiteral("Foo"), std::nullopt),
    };
    struct Case {
        const char* named;
        std::optional<int32_t> pid;
    };
    const Case cases[] = {
        {"Foo", 2},                  // the first of two with that name
        {"org.example.Foo", 2},      // by bundle identifier
        {"org.gnome.Nautilus", 3},   // an earlier identifier match beats a later name match
        {"Files", 3},
        {"foo", std::nullopt},       // case-sensitive
        {"Fo", std::nullopt},        // whole names only
        {"", std::nullopt},          // an absent name is not an empty one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const auto found = DiagnosticApplicationLookup::find(QString::fromUtf8(c.named), apps);
        EXPECT_EQ(found ? std::optional<int32_t>(found->pid) : std::nullopt, c.pid);
    }
    EXPECT_EQ(DiagnosticApplicationLookup::find(QStringLiteral("Foo"), {}), std::nullopt);
}

}  // namespace
