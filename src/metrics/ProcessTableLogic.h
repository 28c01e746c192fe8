#pragma once
// The rules both process lists share: merge ready-made row lists, drop excluded and repeated
// PIDs, keep the rows that match the search text, sort by a column with a fixed tie-break, cut.
// Written for any row type; callers pass accessors for the values they need.

#include <QSet>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class ProcessSortKey : int { cpu = 0, memory = 1, disk = 2, network = 3 };

inline constexpr std::array<ProcessSortKey, 4> allProcessSortKeys{
    ProcessSortKey::cpu, ProcessSortKey::memory, ProcessSortKey::disk, ProcessSortKey::network};

constexpr int rawValue(ProcessSortKey key) { return static_cast<int>(key); }
std::optional<ProcessSortKey> fromRawProcessSortKey(int64_t raw);

namespace ProcessTableLogic {

inline constexpr int64_t defaultLimit = 20;  // rows without a search text
inline constexpr int64_t searchCap = 50;     // rows while a search text is typed

// How to read the values of one row type. disk, cumulativeDisk and network default to 0.
template <class Row>
struct RowAccessors {
    std::function<int64_t(const Row&)> pid;
    std::function<QString(const Row&)> name;
    std::function<double(const Row&)> cpu;
    std::function<double(const Row&)> memory;
    std::function<double(const Row&)> disk = [](const Row&) { return 0.0; };
    std::function<double(const Row&)> cumulativeDisk = [](const Row&) { return 0.0; };
    std::function<double(const Row&)> network = [](const Row&) { return 0.0; };
};

int64_t rowLimit(const QString& filter);

// The text as a signed 64-bit decimal integer: an optional "+" or "-", then ASCII digits only,
// within range. Absent otherwise.
std::optional<int64_t> integerQuery(const QString& text);

// Case folded, decomposed and stripped of combining marks, so "Café", "CAFE" and "cafe" agree: the
// form in which a name search compares both sides.
QString searchForm(const QString& text);

// A trimmed query that is empty matches all; an integer query matches the PID alone; any other
// is looked for in the name, ignoring case and diacritics.
bool matches(const QString& query, const QString& name, int64_t pid);

namespace detail {
inline double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace detail

template <class Row>
std::vector<Row> rows(const std::vector<std::vector<Row>>& from, ProcessSortKey sort, const QString& filter,
                      int64_t limit, const RowAccessors<Row>& get, const QSet<int64_t>& excluding = {}) {
    if (limit <= 0) return {};

    struct Entry {
        const Row* row;
        int64_t pid;
    };
    std::vector<Entry> kept;
    QSet<int64_t> seen;
    for (const auto& list : from) {
        for (const Row& row : list) {
            const int64_t pid = get.pid(row);
            if (excluding.contains(pid) || seen.contains(pid)) continue;
            seen.insert(pid);
            if (matches(filter, get.name(row), pid)) kept.push_back(Entry{&row, pid});
        }
    }

    // Read every value once: accessors may be costly, and a sort compares each row many times.
    struct Keyed {
        Entry entry;
        bool active = false;
        double value = 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(kept.size());
    for (const Entry& e : kept) {
        Keyed k{e};
        switch (sort) {
        case ProcessSortKey::cpu: k.value = detail::finiteOrZero(get.cpu(*e.row)); break;
        case ProcessSortKey::memory: k.value = detail::finiteOrZero(get.memory(*e.row)); break;
        case ProcessSortKey::network: k.value = detail::finiteOrZero(get.network(*e.row)); break;
        case ProcessSortKey::disk: {
            // A row with a current rate goes before idle ones; idle rows go by their totals.
            const double rate = get.disk(*e.row);
            k.active = std::isfinite(rate) && rate > 0;
            k.value = k.active ? rate : detail::finiteOrZero(get.cumulativeDisk(*e.row));
            break;
        }
        }
        keyed.push_back(k);
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.active != b.active) return a.active;
        if (a.value != b.value) return a.value > b.value;
        return a.entry.pid < b.entry.pid;
    });

    const size_t count = std::min(keyed.size(), static_cast<size_t>(limit));
    std::vector<Row> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) result.push_back(*keyed[i].entry.row);
    return result;
}

}  // namespace ProcessTableLogic
