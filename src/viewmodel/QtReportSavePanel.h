#pragma once
// The save dialog for reports: HTML only, starting on the Desktop, attached to the active window
// of ours, or to the visible main window, else modal for the whole application.

#include "viewmodel/ReportSavePanel.h"

class QtReportSavePanel final : public ReportSavePanel {
public:
    void run(const Request& request, Completion done) override;

    // The Desktop, or the home folder where there is none.
    static QString desktopDirectory();
};
