#pragma once
// main() of a benchmark program that needs a Qt application: offscreen unless told otherwise, and
// the application on main's stack, so it is destroyed after the benchmarks' widgets and before the
// statics Qt's own exit code still uses.

#include <QtGlobal>
#include <benchmark/benchmark.h>

template <typename Application>
int runOffscreenBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
