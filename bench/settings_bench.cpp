// bench-links: platform
// The settings file under a person's editor and a slow disk. handEditsLost/<editor>: an editor saves
// the file 200 times (10 to 150 ms apart, each time adding a line of its own) while the app changes
// a setting every 15 ms; `lost` counts the editor's lines missing at the end, for each way an editor
// saves (a new file renamed over it, the old file written in place, the old file emptied and then
// written). changeOnASlowDisk: every fsync of the settings takes 200 ms; `worst_ms` is the longest a
// change held up its caller (the GUI thread, whose next event waits that long).

#include "platform/DefaultsStore.h"
#include "platform/OwnFiles.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Editor { renames, writesInPlace, emptiesThenWrites };

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray handLine(int n) { return "hand" + QByteArray::number(n) + "=" + QByteArray::number(n) + "\n"; }

// One save of the editor: the file as it is, with its line added under [General].
void save(const QString& path, Editor editor, int n, std::mt19937& random) {
    QByteArray text = bytesOf(path);
    const qsizetype general = text.indexOf("[General]\n");
    if (general < 0) return;
    text.insert(general + 10, handLine(n));
    const QByteArray name = QFile::encodeName(path);
    if (editor == Editor::renames) {
        const QByteArray swap = name + ".swp";
        const int fd = ::open(swap.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t wrote = ::write(fd, text.constData(), size_t(text.size()));
        ::close(fd);
        ::rename(swap.constData(), name.constData());
        return;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | (editor == Editor::emptiesThenWrites ? O_TRUNC : 0));
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 10)(random)));
    [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    [[maybe_unused]] const int cut = ::ftruncate(fd, text.size());
    ::close(fd);
}

void handEditsLost(benchmark::State& state) {
    const auto editor = static_cast<Editor>(state.range(0));
    constexpr int edits = 200;
    int lost = 0;
    int changes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Vantorix.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("no settings file");
        file.write("; mine\n[General]\nZQVantorix_PinnedApps=Mail, Notes\n");
        file.close();
        auto store = platform::makeSettingsDefaults(path);
        std::atomic<bool> done = false;
        std::thread person([&] {
            std::mt19937 random(7);
            for (int n = 0; n < edits; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(10, 150)(random)));
                save(path, editor, n, random);
            }
            done = true;
        });
        const char* styles[] = {"stacked", "inline", "minimal"};
        while (!done) {
            store->setValue(QStringLiteral("zq_vantorix_menubar_style"), QString::fromLatin1(styles[changes++ % 3]));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        person.join();
        store->waitForWrites(Clock::now() + std::chrono::seconds(60));
        const QByteArray text = bytesOf(path);
        for (int n = 0; n < edits; ++n) lost += text.contains("\n" + handLine(n)) ? 0 : 1;
    }
    state.counters["edits"] = edits;
    state.counters["lost"] = lost;
    state.counters["changes"] = changes;
}
BENCHMARK(handEditsLost)->DenseRange(0, 2)->ArgNames({"editor"})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void changeOnASlowDisk(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorix.ini"));
    platform::setDiskStepHook([&](platform::DiskStep step, const QString& at) {
        if (step == platform::DiskStep::sync && at.startsWith(dir.path()))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    });
    auto store = platform::makeSettingsDefaults(path);
    double worst = 0;
    int change = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        store->setValue(QStringLiteral("ZQVantorix_Language"), QString::number(change++));
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    store->waitForWrites(Clock::now() + std::chrono::seconds(60));
    platform::setDiskStepHook({});
    state.counters["worst_ms"] = worst;
}
BENCHMARK(changeOnASlowDisk)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
