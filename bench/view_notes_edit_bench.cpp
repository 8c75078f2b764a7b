// A paste into the notes window's edit, on the GUI thread: texts of 1,000 to
// 160,000 characters pasted into notes that have room for 10 more bytes
// (refused whole), and one of 10 characters that fits.  Beside each, the
// baseline of the same run: the pasted text turned into camera text once
// (`NotesTextToCamera`), the least a check of its length can cost.
// Reported: `ns_per_char` of the paste and `vs_convert` (paste / baseline).
// Goal: the time grows with the pasted text alone (ns_per_char flat over the
// sizes, vs_convert a small constant); a paste used to cost time growing
// with the square of its length (100 ms for 10,000 characters).
//
//   view_notes_edit_bench [benchmark flags]

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>
#include <string>

#include "bench/BenchMain.h"
#include "view/QVNotesWindow.h"

namespace {

// The generated text leaves room for 10 bytes of notes.
constexpr size_t kGeneratedLength = 244;

double ConvertSeconds(const QString& text) {
  QElapsedTimer t;
  t.start();
  const std::string camera = NotesTextToCamera(text);
  benchmark::DoNotOptimize(camera.data());
  return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

void BM_NotesPaste(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  QVNotesWindow window;
  window.SetGeneratedText(std::string(kGeneratedLength, 'g'));
  window.SetNotes("");
  window.show();
  QPlainTextEdit* edit = window.NotesEdit();
  const QString text(length, QLatin1Char('p'));
  QApplication::clipboard()->setText(text);
  double pasted = 0, converted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    edit->clear();
    const double baseline = ConvertSeconds(text);
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    edit->paste();
    pasted += static_cast<double>(t.nsecsElapsed()) * 1e-9;
    converted += baseline;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ns_per_char"] = pasted / n * 1e9 / length;
  state.counters["vs_convert"] = converted > 0 ? pasted / converted : 0;
  state.counters["taken"] = static_cast<double>(edit->toPlainText().size());
}
BENCHMARK(BM_NotesPaste)->Arg(10)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
