/*
 * Both setters store the new value before emitting, so a directly connected slot already reads it
 * through the getters.
 */
#include "menubar/PopoverSnapshot.h"

PopoverSnapshot::PopoverSnapshot(HealthReport report, QObject* parent) : QObject(parent), report_(std::move(report)) {}

void PopoverSnapshot::setReport(HealthReport report) {
    report_ = std::move(report);
    emit reportChanged();
}

void PopoverSnapshot::setSort(ProcessSortKey sort) {
    if (sort_ == sort) return;
    sort_ = sort;
    emit sortChanged();
}
