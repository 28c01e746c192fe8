#pragma once
// The dialog in which the user picks the report's file. QtReportSavePanel.h is the real one; tests
// answer with fake/FakeReportSavePanel.h.

#include <QString>
#include <functional>
#include <optional>

class ReportSavePanel {
public:
    struct Request {
        QString title;
        QString suggestedFileName;
        QString directory;  // where it opens; empty for the dialog's own default
    };
    // The chosen path, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<QString> path)>;

    virtual ~ReportSavePanel() = default;
    // Main thread; returns at once. `done` runs once, on the main thread, from the event loop.
    virtual void run(const Request& request, Completion done) = 0;
};
