// The heads file scan: three leading record pairs passed over, then for every
// year twelve month groups of three record pairs. The third pair of the
// chosen month is captured when its KSTP is 3. Array records that are not
// captured are passed over without reading their heads; their framing is
// still checked, so every failure is the one a full read would meet.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/heads/layout.h"
#include "app/driver.h"
#include "recio/binary_read.h"
#include "recio/connect.h"
#include "recio/run.h"
#include "recio/write.h"

namespace varnel {
namespace {

constexpr char kMonthNumbers[] = "010203040506070809101112";
// The quiet NaN, bits 7FC00000: what a year without a captured month holds.
const float kNotCaptured = std::bit_cast<float>(std::uint32_t{0x7FC00000});

PairHeader read_header(int line) {
  PairHeader header;
  recio::begin_binary_read(kHeadsUnit, at(line));
  for_each_header_item(header, [](void* item, std::size_t n) { recio::read_binary_item(item, n); });
  recio::end_binary_read();
  return header;
}

void read_array(Run& run, int line) {
  recio::begin_binary_read(kHeadsUnit, at(line));
  recio::read_binary_table(run.heads.data(), run.ncols, run.nrows);
  recio::end_binary_read();
}

void pass_array(const Run& run, int line) {
  recio::begin_binary_read(kHeadsUnit, at(line));
  recio::skip_binary_table(run.ncols, run.nrows);
  recio::end_binary_read();
}

// The column of year `year_index` in the captured table.
float* year_column(Run& run, std::int64_t year_index) {
  return run.eheads.data() + year_index * run.cells();
}

// The month check made each time a label uses the month's two digits.
void check_month(std::int32_t month) {
  if (month >= 1 && month <= kMonths) return;
  if (month < 1) {
    recio::runtime_error_at(at(156), "Index '%ld' of dimension 1 of array 'chmon' below lower bound of %ld",
                            static_cast<long>(month), 1L);
  }
  recio::runtime_error_at(at(156), "Index '%ld' of dimension 1 of array 'chmon' above upper bound of %ld",
                          static_cast<long>(month), static_cast<long>(kMonths));
}

}  // namespace

void open_heads(const Run& run) {
  recio::open_unit(kHeadsUnit, std::string_view(run.heads_name, kHeadsNameLength),
                   recio::Form::kBinary, at(144));
}

void pass_leading_pairs(Run& run) {
  for (int pair = 0; pair < kLeadingPairs; ++pair) {
    const PairHeader header = read_header(kLeadingHeaderLine);
    pass_array(run, kLeadingArrayLine);
    say_skipped_pair(header.kstp, header.kper);
  }
}

void form_year_labels(Run& run) {
  for (std::int64_t index = 0; index < run.years(); ++index) {
    check_month(run.month);
    const auto year = static_cast<std::int32_t>(run.bgnyr + index);
    recio::begin_internal_write(&run.chyr[index * kLabelLength], kLabelLength, "(3x,i4,1h_,a2)", at(156));
    recio::write_integer_item(year);
    recio::write_text_item(std::string_view(&kMonthNumbers[2 * (run.month - 1)], 2));
    recio::end_write();
  }
}

void scan_heads(Run& run) {
  const std::int64_t cells = run.cells();
  for (std::int64_t index = 0; index < run.years(); ++index) {
    const auto year = static_cast<std::int32_t>(run.bgnyr + index);
    bool captured = false;
    for (std::int32_t month = 1; month <= kMonths; ++month) {
      for (int pair = 1; pair <= kPairsPerMonth; ++pair) {
        const PairHeader header = read_header(kScanHeaderLine);
        const bool capture = pair == kPairsPerMonth && month == run.month &&
                             header.kstp == kCapturedStep;
        if (!capture) {
          pass_array(run, kScanArrayLine);
          continue;
        }
        read_array(run, kScanArrayLine);
        say_captured(year, month, header.kstp, header.kper);
        float* column = year_column(run, index);
        const double* heads = run.heads.data();
        for (std::int64_t cell = 0; cell < cells; ++cell) column[cell] = static_cast<float>(heads[cell]);
        captured = true;
      }
    }
    // A year whose month was never captured shows NaN in every cell, so a
    // missing month cannot pass for a head.
    if (!captured) {
      float* column = year_column(run, index);
      for (std::int64_t cell = 0; cell < cells; ++cell) column[cell] = kNotCaptured;
    }
  }
}

}  // namespace varnel
