#pragma once
// The application's windows as a test describes them.

#include "viewmodel/WindowInspector.h"

namespace fake {

class FakeWindowInspector final : public WindowInspector {
public:
    std::vector<WindowFacts> windows() const override { return windows_; }
    void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }

    // Replaces the window list; `notify` then tells the view model, as a window event would.
    void setWindows(std::vector<WindowFacts> windows) { windows_ = std::move(windows); }
    void notify() {
        if (onChange_) onChange_();
    }

    // An ordinary, fully visible window of the given role.
    static WindowFacts onScreen(WindowRole role, double height = 600) {
        return WindowFacts{role, true, false, true, false, height};
    }

private:
    std::vector<WindowFacts> windows_;
    std::function<void()> onChange_;
};

}  // namespace fake
