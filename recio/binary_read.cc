// recio/binary_read.cc: read statements on a binary record file, on the record
// framing of recio/binary/framing.h.
#include "recio/binary_read.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

#include "recio/binary/framing.h"
#include "recio/binary/prefetch.h"
#include "recio/report/report.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/units/units.h"

namespace recio {

namespace {

BinaryStatement& statement() {
  BinaryStatement* s = statement_of_kind<BinaryStatement>();
  if (s == nullptr) internal_error("binary transfer outside a read statement");
  return *s;
}

RecordReader& reader() { return statement().reader; }

void check(const WalkStatus& status) {
  if (status.ok()) return;
  BinaryStatement& s = statement();
  if (status.error == WalkError::kEndOfFile) s.unit->met_end_of_file();
  report_walk_failure(s.context, status);
}

// Calls `each(row_start, run_bytes)` for the table's runs of ncols elements.
template <typename Each>
void for_each_run(std::int64_t ncols, std::int64_t nrows, Each each) {
  if (ncols < 1 || nrows < 1) return;
  const std::int64_t run = ncols * static_cast<std::int64_t>(sizeof(double));
  for (std::int64_t row = 0; row < nrows; ++row) each(row * ncols, run);
}

}  // namespace

void begin_binary_read(int unit, const Location& where) {
  const StatementContext context{unit, where};
  Unit& u = claim_unit(context, Form::kBinary, Direction::kRead);
  BinaryStatement& s = begin_statement<BinaryStatement>(u, context, &u.prefetch().obtain());
  check(s.reader.begin());
}

void read_binary_item(void* item, std::size_t bytes) {
  check(reader().take(item, static_cast<std::int64_t>(bytes)));
}

void read_binary_table(double* first, std::int64_t ncols, std::int64_t nrows) {
  RecordReader& r = reader();
  if (ncols < 1 || nrows < 1) return;
  // The runs follow each other without gap in the record and in the table,
  // so the whole table is one request (one system read on a file) when its
  // size can be counted; the bytes and every failure are those of the runs.
  constexpr auto kElement = static_cast<std::int64_t>(sizeof(double));
  if (ncols <= std::numeric_limits<std::int64_t>::max() / kElement / nrows) {
    check(r.take(first, ncols * nrows * kElement));
    return;
  }
  for_each_run(ncols, nrows, [&](std::int64_t start, std::int64_t bytes) {
    check(r.take(first + start, bytes));
  });
}

void skip_binary_table(std::int64_t ncols, std::int64_t nrows) {
  RecordReader& r = reader();
  if (ncols < 1 || nrows < 1) return;
  // The runs follow each other without gap, so the whole table is passed over
  // at once when its size can be counted.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kElement = static_cast<std::int64_t>(sizeof(double));
  if (ncols <= kMax / kElement / nrows) {
    check(r.pass(ncols * nrows * kElement));
    return;
  }
  constexpr std::int64_t kMaxRun = kMax / kElement;
  for (std::int64_t row = 0; row < nrows; ++row) {
    for (std::int64_t left = ncols; left > 0;) {
      const std::int64_t elements = std::min(left, kMaxRun);
      check(r.pass(elements * kElement));
      left -= elements;
    }
  }
}

void end_binary_read() {
  check(reader().finish());
  end_statement();
}

}  // namespace recio
