// The /sys and /proc readers of the Linux sources over a captured tree whose files the input
// rewrites. Input: a byte choosing the tree, then records of (file byte, length byte, content).
#include "platform/linux/LinuxDeviceStats.h"
#include "platform/linux/LinuxGpuStats.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxSystemStats.h"
#include "platform/linux/LinuxThermalSensor.h"

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One captured tree, copied once and reused by later inputs. The lists run in parallel:
// originals[i] is the content of files[i], which the restore at the end of a run relies on.
struct Tree {
    std::string kind;  // "platform", "power", "thermal" or "gpu": which readers it feeds
    fs::path root;
    std::vector<fs::path> files;          // regular files, sorted
    std::vector<std::string> originals;   // their captured content
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncating leaves no tail of longer old content; size 0 leaves an empty file.
void put(const fs::path& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

// Built on the first call and kept for the process. scratch is declared before all because the
// lambda copies the trees into its folder.
std::vector<Tree>& trees() {
    static QTemporaryDir scratch;
    static std::vector<Tree> all = [] {
        std::vector<Tree> out;
        const fs::path fixtures = VANTORIX_FIXTURES;
        const char* captured[] = {"platform/desktop", "platform/server", "power/discharging", "power/energy",
                                  "power/peripherals", "power/mixed", "thermal/hwmon_crit", "thermal/passive",
                                  "thermal/critical", "gpu/amdgpu"};
        int n = 0;
        for (const char* name : captured) {
            Tree tree;
            tree.kind = std::string(name).substr(0, std::string(name).find('/'));
            tree.root = fs::path(scratch.path().toStdString()) / std::to_string(n++);
            fs::copy(fixtures / name, tree.root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            // is_regular_file follows a link to its target, so links need the second check:
            // writing through one would change another file, perhaps outside the copy.
            for (const auto& entry : fs::recursive_directory_iterator(tree.root)) {
                // The process folders are the process source's, fuzzed through the /proc parsers.
                if (entry.is_regular_file() && !entry.is_symlink()) tree.files.push_back(entry.path());
            }
            // Directory order is unspecified; once sorted, the same file byte picks the same file
            // from one process to the next. originals is filled after the sort, so its indexes
            // match.
            std::sort(tree.files.begin(), tree.files.end());
            for (const auto& file : tree.files) tree.originals.push_back(slurp(file));
            out.push_back(std::move(tree));
        }
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // With the ten trees above, a first byte of 13 picks index 3, power/energy. Adding or moving
    // an entry changes which tree a saved input selects.
    Tree& tree = trees()[data[0] % trees().size()];
    std::vector<size_t> touched;
    size_t at = 1;
    while (at + 2 <= size && !tree.files.empty()) {
        const size_t file = data[at] % tree.files.size();
        // A length byte beyond what is left is cut to it: with size 6 and at 1, a length byte of
        // 200 gives 3. The loop condition guarantees both header bytes, so the subtraction can't
        // wrap.
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        put(tree.files[file], reinterpret_cast<const char*>(data) + at + 2, length);
        touched.push_back(file);
        at += 2 + length;
    }

    if (tree.kind == "power") {
        platform::LinuxPowerSources power(tree.root);
        (void)power.smartBattery();
        (void)power.powerSources();
    } else if (tree.kind == "thermal") {
        (void)platform::LinuxThermalSensor(tree.root).thermalState();
    } else if (tree.kind == "gpu") {
        (void)platform::LinuxGpuStats(tree.root).accelerators();
    } else {
        platform::LinuxDeviceStats devices(tree.root);
        (void)devices.networkInterfaces();
        (void)devices.blockDevices();
        platform::LinuxSystemStats system(tree.root);
        (void)system.cpuTicks();
        (void)system.vmPageCounts();
        (void)system.swapUsage();
        (void)system.memoryPressure();
        (void)system.loadAverages();
        (void)system.hostName();
        (void)system.osName();
        (void)system.osVersion();
        (void)system.uptimeSeconds();
        (void)system.processorCount();
    }

    // The copies outlive this run, so without the restore the next input would start from changed
    // files. A file touched twice is simply written back twice.
    for (size_t file : touched) put(tree.files[file], tree.originals[file].data(), tree.originals[file].size());
    return 0;
}
