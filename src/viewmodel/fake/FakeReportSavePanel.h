#pragma once
// A save dialog that stays open until the test answers it.

#include "viewmodel/ReportSavePanel.h"

#include <vector>

namespace fake {

class FakeReportSavePanel final : public ReportSavePanel {
public:
    void run(const Request& request, Completion done) override { open_.push_back({request, std::move(done)}); }

    struct Open {
        Request request;
        Completion done;
    };
    std::vector<Open>& open() { return open_; }

    // Answers the oldest open dialog with a path, or cancels it with nothing.
    bool answer(std::optional<QString> path) {
        if (open_.empty()) return false;
        Open first = std::move(open_.front());
        open_.erase(open_.begin());
        first.done(std::move(path));
        return true;
    }

private:
    std::vector<Open> open_;
};

}  // namespace fake
