// Desktop entries, app unit names, cgroup texts and mount tables. Input: entry NUL unit-name NUL
// cgroup-text (also read as a mount table).
#include "FuzzInput.h"
#include "platform/linux/LinuxAppRegistry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = fuzzing::parts(data, size, 3);
    for (const QString& locale : {QStringLiteral("de_DE"), QStringLiteral("C"), QStringLiteral("")}) {
        if (const auto entry = platform::linuxapps::parseDesktopEntry(fuzzing::view(in[0]), locale))
            (void)entry->name.has_value();
    }
    for (const QString& id : platform::linuxapps::candidateIds(fuzzing::view(in[1]))) {
        // An id names a file in the applications folder: it may never leave it.
        if (id.isEmpty() || id.contains(u'/') || id.contains(QStringLiteral(".."))) std::abort();
    }
    const std::string unit = platform::linuxapps::appUnitPath(fuzzing::view(in[2]));
    (void)platform::linuxapps::candidateIds(unit);
    if (const auto mount = platform::linuxapps::cgroupMount(fuzzing::view(in[2])))
        if (mount->mountPoint.empty() || mount->root.empty()) std::abort();  // both are paths
    return 0;
}
