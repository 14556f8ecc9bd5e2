// Cost of the table writer's hot path: F10.2 fields alone and in runs (and,
// for comparison, single fields of other shapes), cell lines
// "(i10,2i5,70f10.2)" with 10 and 40 values built from a learned layout the
// way the table writer builds them, and lines of 40 values through the format
// interpreter one statement at a time.
// Run: edit_bench (figures per field and per line are printed as counters).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recio/connect.h"
#include "recio/edit/edit.h"
#include "recio/statement/built_records.h"
#include "recio/format/record_layout.h"
#include "recio/units/units.h"
#include "recio/write.h"

namespace {

// Heads as a model writes them: a few hundred metres, with some dry cells.
std::vector<float> sample_heads(std::size_t n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> head(-50.0f, 450.0f);
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = i % 17 == 0 ? -999.99f : head(random);
  return values;
}

// Prints the time per `name` (a field, a line) as a counter, `per_iteration`
// of them being done in each iteration.
void per_item(benchmark::State& state, const char* name, std::size_t per_iteration = 1) {
  const auto items = static_cast<std::int64_t>(state.iterations() * per_iteration);
  state.SetItemsProcessed(items);
  state.counters[name] = benchmark::Counter(static_cast<double>(items),
                                            benchmark::Counter::kIsRate |
                                                benchmark::Counter::kInvert);
}

void RealFieldF10_2(benchmark::State& state) {
  const std::vector<float> values = sample_heads(4096);
  char field[16];
  std::size_t i = 0;
  for (auto _ : state) {
    char* end = recio::edit_real_field(field, values[i++ & 4095], 10, 2);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  per_item(state, "s_per_field");
}
BENCHMARK(RealFieldF10_2);

// Fields the short path does not take: narrower than eight characters, or
// more places than it builds in a word.
void RealFieldOther(benchmark::State& state, int w, int d) {
  const std::vector<float> values = sample_heads(4096);
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    char* end = recio::edit_real_field(field, values[i++ & 4095], w, d);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  per_item(state, "s_per_field");
}
BENCHMARK_CAPTURE(RealFieldOther, F7_3, 7, 3);
BENCHMARK_CAPTURE(RealFieldOther, F20_8, 20, 8);

// A cell's 40 years as one run of F10.2 fields, read down a column of a
// year-major table as the table writer reads them.
void RealFieldsF10_2Run(benchmark::State& state) {
  constexpr std::size_t kYears = 40;
  constexpr std::size_t kCells = 10007;  // columns apart by no power of two
  const std::vector<float> values = sample_heads(kYears * kCells);
  char line[kYears * 10 + 16];
  std::size_t cell = 0;
  for (auto _ : state) {
    char* end = recio::edit_real_fields(line, &values[cell++ % kCells], kYears, kCells, 10, 2);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  per_item(state, "s_per_field", kYears);
}
BENCHMARK(RealFieldsF10_2Run);

void RealFieldsF10_2Contiguous(benchmark::State& state) {
  const std::vector<float> values = sample_heads(4096);
  char line[40 * 10 + 16];
  std::size_t at = 0;
  for (auto _ : state) {
    char* end = recio::edit_real_fields(line, &values[at], 40, 1, 10, 2);
    at = (at + 40) & 4095;
    if (at > 4096 - 40) at = 0;
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  per_item(state, "s_per_field", 40);
}
BENCHMARK(RealFieldsF10_2Contiguous);

// A stream that takes every byte and keeps none: the line's cost without I/O.
class NullStream : public recio::Stream {
 public:
  recio::IoResult read(std::span<std::byte>) override { return {}; }
  recio::IoResult write(std::span<const std::byte> data) override {
    return {static_cast<std::int64_t>(data.size()), 0};
  }
  recio::IoResult seek(std::int64_t, recio::Whence) override { return {}; }
  recio::IoResult tell() override { return {}; }
  recio::IoResult size() override { return {}; }
  recio::IoResult truncate(std::int64_t) override { return {}; }
  recio::IoResult flush() override { return {}; }
  recio::IoResult close() override { return {}; }
  int fd() const override { return -1; }
};

constexpr recio::Location kCellAt{"varneldbf", 183};

// Connects unit `number`, formatted and for writing, to a NullStream.
void connect_null_unit(int number) {
  recio::find_or_create_unit(number)->connect(std::make_unique<NullStream>(),
                                              recio::Form::kFormatted, recio::Action::kWrite,
                                              "null");
}

void write_cell_lines(benchmark::State& state, int unit) {
  const std::vector<float> values = sample_heads(4096);
  std::size_t v = 0;
  std::int32_t node = 0;
  for (auto _ : state) {
    ++node;
    recio::begin_formatted_write(unit, "(i10,2i5,70f10.2)", kCellAt);
    recio::write_integer_item(node);
    recio::write_integer_item(node / 1000 + 1);
    recio::write_integer_item(node % 1000 + 1);
    for (int year = 0; year < 40; ++year) recio::write_real_item(values[v++ & 4095]);
    recio::end_write();
  }
  per_item(state, "s_per_line");
}

void CellLine40Values(benchmark::State& state) {
  connect_null_unit(21);
  write_cell_lines(state, 21);
  recio::close_unit(21, kCellAt);
}
BENCHMARK(CellLine40Values);

// Cell lines with the argument's number of years built 256 at a time from the
// layout learned from one statement, their values read down the columns of a
// year table, as the table writer builds them on its worker threads.
void cell_lines_from_layout(benchmark::State& state) {
  constexpr std::size_t kLines = 256;
  constexpr std::size_t kCells = 10007;  // columns apart by no power of two
  const auto years = static_cast<int>(state.range(0));
  const std::vector<float> heads = sample_heads(static_cast<std::size_t>(years) * kCells);
  std::vector<std::int32_t> integers(3 * kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    integers[i] = static_cast<std::int32_t>(i + 1);
    integers[kLines + i] = static_cast<std::int32_t>(i / 100 + 1);
    integers[2 * kLines + i] = static_cast<std::int32_t>(i % 100 + 1);
  }
  connect_null_unit(23);
  recio::RecordLayout layout;
  recio::begin_formatted_write(23, "(i10,2i5,70f10.2)", kCellAt);
  recio::learn_record_layout(layout);
  for (int i = 0; i < 3; ++i) recio::write_integer_item(1);
  for (int year = 0; year < years; ++year) recio::write_real_item(1.0f);
  recio::end_write();
  recio::close_unit(23, kCellAt);
  std::vector<char> out(kLines * layout.length());
  std::size_t first = 0;
  for (auto _ : state) {
    layout.build(out.data(), kLines, integers.data(), kLines, heads.data() + first, kCells);
    first = (first + kLines) % (kCells - kLines);
    benchmark::ClobberMemory();
  }
  per_item(state, "s_per_line", kLines);
}

void CellLinesFromLayout(benchmark::State& state) { cell_lines_from_layout(state); }
BENCHMARK(CellLinesFromLayout)->Arg(10)->Arg(40);

// The same, and a run of F10.2 fields, on each editing path (0 scalar, 1
// words, 2 vector) that this processor runs.
bool force_path(benchmark::State& state, std::int64_t path) {
  for (const recio::EditPath runnable : recio::runnable_edit_paths()) {
    if (static_cast<std::int64_t>(runnable) == path) {
      recio::force_edit_path(runnable);
      state.SetLabel(recio::edit_path_name(runnable));
      return true;
    }
  }
  state.SkipWithError("this processor does not run the path");
  return false;
}

void CellLinesFromLayoutOnPath(benchmark::State& state) {
  if (!force_path(state, state.range(1))) return;
  cell_lines_from_layout(state);
  recio::force_edit_path(recio::runnable_edit_paths().back());
}
BENCHMARK(CellLinesFromLayoutOnPath)->ArgsProduct({{40}, {0, 1, 2}});

void RealFieldsF10_2RunOnPath(benchmark::State& state) {
  if (!force_path(state, state.range(0))) return;
  RealFieldsF10_2Run(state);
  recio::force_edit_path(recio::runnable_edit_paths().back());
}
BENCHMARK(RealFieldsF10_2RunOnPath)->DenseRange(0, 2);

// The same on a unit connected to /dev/null: one system write per line.
void CellLine40ValuesToDevNull(benchmark::State& state) {
  recio::open_unit(22, "/dev/null", recio::Form::kFormatted, {"varneldbf", 177});
  write_cell_lines(state, 22);
  recio::close_unit(22, kCellAt);
}
BENCHMARK(CellLine40ValuesToDevNull);

}  // namespace
