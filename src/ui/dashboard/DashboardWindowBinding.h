#pragma once
// Connects the main window to the view model: what the view model publishes is shown (the status
// line included), and its requests (export, pin, unpin, activate, reveal) go to it. Opening the
// timeline window is left to the shell.

#include "ui/dashboard/DashboardStatusBar.h"

class DashboardWindow;
class ZQViviviViewModel;

// Both must outlive the connections (the window is their context).
void bindDashboardWindow(DashboardWindow& window, ZQViviviViewModel& vm);

// The status bar's report links, carried out by the view model; give them to the window's
// constructor. The view model must outlive them.
ReportFileActions viewModelReportFileActions(ZQViviviViewModel& vm);
