/*
 * Lists the graphics cards and reads their load from sysfs. The card list, with each card's model
 * and its two kept files, is rebuilt when the timer is due; calls in between only reread the
 * files. One mutex covers the list and the reading, so a rebuild cannot destroy a file in use.
 */
#include "platform/linux/LinuxGpuStats.h"

#include "platform/linux/PowerGpuThermalSysfs.h"
#include "platform/linux/ProcText.h"

namespace platform {

namespace {

// A product name wins. Otherwise both ids are needed, and their text keeps its 0x prefix: vendor
// 0x1002 with device 0x73bf gives "AMD GPU 0x73bf". With either id missing the model stays absent.
std::optional<QString> modelName(const std::string& deviceDir) {
    if (const auto product = sysfs::text(deviceDir + "/product_name"))
        return procfs::oneLine(QString::fromStdString(*product));
    const auto vendor = sysfs::text(deviceDir + "/vendor");
    const auto device = sysfs::text(deviceDir + "/device");
    if (!vendor || !device) return std::nullopt;
    if (*vendor == "0x1002") return QStringLiteral("AMD GPU %1").arg(QString::fromStdString(*device));
    return QStringLiteral("GPU %1:%2").arg(QString::fromStdString(*vendor), QString::fromStdString(*device));
}

// A plain cast would turn -1 into a huge unsigned number, so negative readings become absent.
std::optional<uint64_t> nonNegative(std::optional<int64_t> value) {
    if (!value || *value < 0) return std::nullopt;
    return static_cast<uint64_t>(*value);
}

}  // namespace

LinuxGpuStats::LinuxGpuStats(const std::filesystem::path& root) : root_(root) {}

// Starts from an empty list, so removed cards vanish and renumbered ones are not mixed up. Each
// card gets both file objects whether or not its driver offers those attributes.
void LinuxGpuStats::lookUpCards() {
    cards_.clear();
    const std::string drmDir = root_("/sys/class/drm");
    for (const auto& card : sysfs::numberedEntries(drmDir, "card")) {
        const std::string deviceDir = drmDir + "/" + card + "/device";
        cards_.push_back({modelName(deviceDir), std::make_unique<procfs::KeptFile>(deviceDir + "/gpu_busy_percent"),
                          std::make_unique<procfs::KeptFile>(deviceDir + "/mem_info_vram_used")});
    }
}

std::vector<GpuAccelerator> LinuxGpuStats::accelerators() {
    std::lock_guard guard(mutex_);
    if (lookUp_.due()) lookUpCards();
    const auto number = [](procfs::KeptFile& file) -> std::optional<int64_t> {
        const auto text = file.read();
        return text ? sysfs::integerIn(*text) : std::nullopt;
    };
    std::vector<GpuAccelerator> result;
    for (Card& card : cards_) {
        GpuAccelerator accelerator;
        accelerator.model = card.model;
        // Tests whether there is a reading, not its value: an idle card at 0 percent still gets
        // statistics, while a card without a reading is listed with its model alone.
        if (const auto busy = number(*card.busy)) {
            GpuPerformanceStatistics stats;
            stats.deviceUtilization = busy;
            stats.inUseSystemMemory = nonNegative(number(*card.vramUsed));
            accelerator.performanceStatistics = stats;
        }
        result.push_back(std::move(accelerator));
    }
    return result;
}

}  // namespace platform
