/*
 * Judges how hot the machine is by comparing temperatures with the limits their drivers publish.
 * lookUpLimits pairs each temperature file with its usable limits, in one list for thermal zones
 * and one for hwmon sensors; worstReached then reads a list's temperatures and keeps the worst
 * state. thermalState refreshes the lists when due and turns to hwmon only if no listed zone gives
 * a temperature. It holds mutex_ throughout, which the two helpers rely on.
 */
#include "platform/linux/LinuxThermalSensor.h"

#include "platform/linux/PowerGpuThermalSysfs.h"

#include <algorithm>
#include <charconv>

namespace platform {

namespace {

// Drivers mark unused trip points and limits with 0 or a very negative value (iwlwifi uses
// INT_MIN); a limit at or below 0 °C is never a real one.
std::optional<int64_t> limit(const std::string& path) {
    // Values are in thousandths of a degree: 95000 is 95 °C.
    const auto value = sysfs::integer(path);
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

std::optional<ThermalState> tripLevel(const std::string& type) {
    if (type == "critical") return ThermalState::critical;
    if (type == "hot") return ThermalState::serious;
    if (type == "passive") return ThermalState::fair;
    return std::nullopt;  // "active": a fan stage, not a sign of heat
}

ThermalState worse(ThermalState a, ThermalState b) {
    // Relies on ThermalState's values rising with severity.
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// The N of "temp<N>_input", or absent for any other name.
std::optional<std::string> tempInputChannel(const std::string& name) {
    constexpr std::string_view prefix = "temp", suffix = "_input";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // The prefix and suffix can't overlap, so the length never wraps below zero. "temp1_input"
    // gives "1", and "temp_input" gives an empty channel, refused below.
    const std::string channel = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    unsigned n = 0;
    const auto [ptr, ec] = std::from_chars(channel.data(), channel.data() + channel.size(), n);
    // The number must use up the whole channel: "1a" stops at the letter and is refused, as is a
    // number too large for unsigned.
    if (channel.empty() || ec != std::errc() || ptr != channel.data() + channel.size()) return std::nullopt;
    return channel;
}

}  // namespace

LinuxThermalSensor::LinuxThermalSensor(const std::filesystem::path& root) : root_(root) {}

ThermalState LinuxThermalSensor::thermalState() {
    std::lock_guard guard(mutex_);
    if (lookUp_.due()) lookUpLimits();
    // A zone that was read but is below its limits yields nominal, not absent, so hwmon is not
    // consulted then.
    if (const auto zones = worstReached(zones_)) return *zones;
    return worstReached(hwmon_).value_or(ThermalState::nominal);
}

// Absent means that no temperature in the list could be read, which the caller needs to tell from
// nominal.
std::optional<ThermalState> LinuxThermalSensor::worstReached(const std::vector<Watched>& watched) {
    std::optional<ThermalState> state;
    for (const Watched& w : watched) {
        const auto text = w.temperature->read();
        if (!text) continue;
        const auto temperature = sysfs::integerIn(*text);
        if (!temperature) continue;
        ThermalState reached = ThermalState::nominal;
        // Limits may come in any order. With passive at 85000, hot at 95000 and critical at
        // 105000, a reading of 96000 reaches the first two and gives serious.
        for (const Limit& limit : w.limits)
            if (*temperature >= limit.milliCelsius) reached = worse(reached, limit.state);
        state = worse(state.value_or(ThermalState::nominal), reached);
    }
    return state;
}

void LinuxThermalSensor::lookUpLimits() {
    zones_.clear();
    hwmon_.clear();
    const std::string thermalDir = root_("/sys/class/thermal");
    for (const auto& zone : sysfs::numberedEntries(thermalDir, "thermal_zone")) {
        const std::string zoneDir = thermalDir + "/" + zone;
        Watched watched;
        // Trip points are numbered from 0 without gaps.
        for (int i = 0;; ++i) {
            const std::string trip = zoneDir + "/trip_point_" + std::to_string(i);
            const auto type = sysfs::text(trip + "_type");
            if (!type) break;
            const auto level = tripLevel(*type);
            const auto tripTemp = limit(trip + "_temp");
            // An unusable trip point is passed over without ending the search, as later ones may
            // still count.
            if (level && tripTemp) watched.limits.push_back({*level, *tripTemp});
        }
        // Were a zone without limits kept, its reading would count as nominal and keep the hwmon
        // sensors from being asked.
        if (watched.limits.empty()) continue;
        watched.temperature = std::make_unique<procfs::KeptFile>(zoneDir + "/temp");
        zones_.push_back(std::move(watched));
    }
    // Listed even when zones were found, because the choice between the two is made at each call,
    // by what can be read then.
    const std::string hwmonDir = root_("/sys/class/hwmon");
    for (const auto& hwmon : sysfs::numberedEntries(hwmonDir, "hwmon")) {
        const std::string dir = hwmonDir + "/" + hwmon;
        for (const auto& name : sysfs::entries(dir)) {
            const auto channel = tempInputChannel(name);
            if (!channel) continue;
            // Limits share the channel's number: temp2_input is judged by temp2_max and
            // temp2_crit.
            const std::string base = dir + "/temp" + *channel;
            Watched watched;
            if (const auto max = limit(base + "_max")) watched.limits.push_back({ThermalState::serious, *max});
            if (const auto crit = limit(base + "_crit")) watched.limits.push_back({ThermalState::critical, *crit});
            if (watched.limits.empty()) continue;
            watched.temperature = std::make_unique<procfs::KeptFile>(dir + "/" + name);
            hwmon_.push_back(std::move(watched));
        }
    }
}

}  // namespace platform
