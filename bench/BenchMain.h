#pragma once
// What the benchmark programs share: the folder they write their files in,
// and their main: the flags read (an unknown one ends the program with 1), an
// optional set-up outside the timings, the benchmarks run, then an optional
// report.  The programs that draw run inside a Qt
// application of their kind, offscreen unless QT_QPA_PLATFORM names a
// platform:
//
//   int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace benchrig {

// PELORIN_BENCH_DIR, or the system's temporary folder when it is unset or empty.
inline std::filesystem::path BenchFolder() {
  const char* dir = std::getenv("PELORIN_BENCH_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

struct RunSteps {
  std::function<void()> before = {};  // after the flags, before the first benchmark
  std::function<void()> after = {};   // after the last
};

inline int RunBenchmarks(int argc, char** argv, const RunSteps& steps = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (steps.before) steps.before();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (steps.after) steps.after();
  return 0;
}

// App: QApplication, QGuiApplication or one derived from them; it takes its
// own flags out of argv first, and outlives `steps.after`.
template <class App>
int RunQtBenchmarks(int argc, char** argv, const RunSteps& steps = {}) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  App app(argc, argv);
  return RunBenchmarks(argc, argv, steps);
}

}  // namespace benchrig
