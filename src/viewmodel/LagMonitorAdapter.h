/*
 * Forwards calls to a LagMonitor it does not own, adapting only the update callback and the result
 * of the timed flush.
 */
#pragma once
// The real lag monitor behind the view model's interface.

#include "lag/LagMonitor.h"
#include "viewmodel/LagMonitoring.h"

class LagMonitorAdapter final : public LagMonitoring {
public:
    // `monitor` must outlive the adapter.
    explicit LagMonitorAdapter(LagMonitor& monitor) : monitor_(monitor) {}

    void setOnUpdate(UpdateHandler handler) override {
        // The monitor passes its vectors by value, while the handler sees them by reference, valid
        // only during the call. An empty handler is tolerated.
        monitor_.setOnUpdate([handler = std::move(handler)](std::vector<MinuteBucket> buckets,
                                                            std::vector<LagEvent> events) {
            if (handler) handler(buckets, events);
        });
    }
    void start() override { monitor_.start(); }
    void ingest(const LagSample& sample) override { monitor_.ingest(sample); }
    void flush() override { monitor_.flush(); }
    bool flushAndWait(std::chrono::milliseconds limit) override {
        // Every result but a timeout counts as true, so true says the wait ended within the limit.
        return monitor_.flushAndWait(limit) != LagMonitor::FlushResult::timedOut;
    }

private:
    LagMonitor& monitor_;
};
