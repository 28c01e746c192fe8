#pragma once
// Connects the main window to the view model: what the view model publishes is shown, and the
// requests it can carry out go to it. Export, the row actions (pin, unpin, activate, reveal) and the
// status line are left to the shell, which connects their request signals and calls setStatus.

class DashboardWindow;
class ZQViviviViewModel;

// Both must outlive the connections (the window is their context).
void bindDashboardWindow(DashboardWindow& window, ZQViviviViewModel& vm);
