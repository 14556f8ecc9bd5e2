// Fuzz target: binary record files. The first bytes choose the array extents
// and how the stream delivers its bytes; the rest is the file. Pairs of
// statements are read as a heads file is scanned, a header record of eight
// items and an array record taken as a table, until the run ends. The same
// file is read four ways: over a stream that can seek and one that cannot
// (delivering a few bytes per read), with the table read or passed over.
// What must hold: every way ends with the same report, one of the framing
// reports at the statement's own location, and the ways that read the table
// read the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recio/binary_read.h"
#include "recio/report/report.h"
#include "tests/fuzz/harness.h"

namespace varnel::fuzz {
namespace {

constexpr int kUnit = 10;
constexpr int kMaxPairs = 200;
constexpr recio::Location kHeader{"fuzzsrc", 162};
constexpr recio::Location kArray{"fuzzsrc", 163};

struct Outcome {
  int status = 0;
  std::string report;
  std::string values;  // what the reads put into the items, in order
};

std::int64_t extent(std::uint8_t b) {
  // Mostly small; now and then 0 or negative, which takes no bytes.
  const int v = b % 8;
  return (b & 0x80) != 0 && v == 7 ? -3 : v;
}

Outcome read_file(const std::string& file, bool seekable, std::size_t chunk, bool skip,
                  std::int64_t ncols, std::int64_t nrows) {
  Outcome outcome;
  StderrCapture capture;
  std::vector<double> heads(static_cast<std::size_t>(std::max<std::int64_t>(ncols, 0) *
                                                     std::max<std::int64_t>(nrows, 0)));
  outcome.status = run_to_end([&] {
    attach(kUnit, memory(file, seekable, chunk), true, false);
    for (int pair = 0; pair < kMaxPairs; ++pair) {
      std::int32_t kstp = 0, kper = 0, ncol = 0, nrow = 0, ilay = 0;
      double pertim = 0, totim = 0;
      char text[16];
      std::memset(text, ' ', sizeof text);
      recio::begin_binary_read(kUnit, kHeader);
      recio::read_binary_item(&kstp, sizeof kstp);
      recio::read_binary_item(&kper, sizeof kper);
      recio::read_binary_item(&pertim, sizeof pertim);
      recio::read_binary_item(&totim, sizeof totim);
      recio::read_binary_item(text, sizeof text);
      recio::read_binary_item(&ncol, sizeof ncol);
      recio::read_binary_item(&nrow, sizeof nrow);
      recio::read_binary_item(&ilay, sizeof ilay);
      recio::end_binary_read();
      for (const std::int32_t v : {kstp, kper, ncol, nrow, ilay}) {
        outcome.values.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
      outcome.values.append(reinterpret_cast<const char*>(&pertim), sizeof pertim);
      outcome.values.append(reinterpret_cast<const char*>(&totim), sizeof totim);
      outcome.values.append(text, sizeof text);

      recio::begin_binary_read(kUnit, kArray);
      if (skip) {
        recio::skip_binary_table(ncols, nrows);
      } else {
        recio::read_binary_table(heads.data(), ncols, nrows);
        outcome.values.append(reinterpret_cast<const char*>(heads.data()), heads.size() * sizeof(double));
      }
      recio::end_binary_read();
    }
  });
  outcome.report = capture.text();
  return outcome;
}

void check_report(const Outcome& o) {
  if (o.status == kReturned) {
    if (!o.report.empty()) violated("a completed scan wrote a report", o.report);
    return;
  }
  if (o.status != recio::kExitRuntimeError) violated("a scan ended with an unexpected status", o.report);
  static const char* const kMessages[] = {
      "End of file",
      "Corrupt unformatted sequential file",
      "I/O past end of record on unformatted file",
      "Unformatted file structure has been corrupted",
  };
  for (const int line : {162, 163}) {
    for (const char* message : kMessages) {
      const std::string want = "At line " + std::to_string(line) +
                               " of file fuzzsrc (unit = 10, file = 'fuzz.hds')\n" +
                               recio::kErrorLabel + message + "\n";
      if (o.report == want) return;
    }
  }
  violated("a scan ended with a report of unknown form", o.report);
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varnel::fuzz::prepare_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel::fuzz;
  Input in(data, size);
  const std::size_t chunk = 1 + in.byte() % 64;
  const std::int64_t ncols = extent(in.byte());
  const std::int64_t nrows = extent(in.byte());
  const std::string file(in.rest());

  const Outcome seek_read = read_file(file, true, 0, false, ncols, nrows);
  const Outcome pipe_read = read_file(file, false, chunk, false, ncols, nrows);
  const Outcome seek_skip = read_file(file, true, 0, true, ncols, nrows);
  const Outcome pipe_skip = read_file(file, false, chunk, true, ncols, nrows);
  check_report(seek_read);
  if (pipe_read.status != seek_read.status || pipe_read.report != seek_read.report ||
      pipe_read.values != seek_read.values) {
    violated("a stream that cannot seek read the file otherwise", seek_read.report + pipe_read.report);
  }
  for (const Outcome* skipped : {&seek_skip, &pipe_skip}) {
    if (skipped->status != seek_read.status || skipped->report != seek_read.report) {
      violated("passing the table over ended otherwise than reading it", seek_read.report + skipped->report);
    }
  }
  return 0;
}
