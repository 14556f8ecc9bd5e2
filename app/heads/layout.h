// app/heads/layout.h: the layout varnel reads a heads file by. It trusts the
// file to hold, from its start, three leading record pairs, then for every
// year twelve month groups of three pairs; the third pair of a group is the
// month's to capture when its KSTP is 3. A header record gives its first 52
// bytes. varnel finds its place by counting pairs alone.
//
// This header owns the header record's items (their order, sizes and
// meaning) and the byte size of an array of the grid, for every program
// that reads a heads file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace varnel {

inline constexpr int kLeadingPairs = 3;
inline constexpr int kMonths = 12;
inline constexpr int kPairsPerMonth = 3;
inline constexpr int kPairsPerYear = kPairsPerMonth * kMonths;
inline constexpr std::int32_t kCapturedStep = 3;
inline constexpr std::int64_t kHeaderBytes = 52;
inline constexpr std::int64_t kHeadBytes = 8;
// A record's leading marker, and its trailing marker, each.
inline constexpr std::int64_t kMarkerBytes = 4;
// The year columns one table line holds: "(i10,2i5,70f10.2)".
inline constexpr std::int64_t kTableYears = 70;

// Pairs read for `years` years (none below 1): the leading ones and the years'.
constexpr std::int64_t pairs_read(std::int64_t years) {
  return kLeadingPairs + (years > 0 ? years * kPairsPerYear : 0);
}

// The pair varnel takes for month `month` (1 to 12) of the year `year_index`
// years after the first: the third pair of that month's group.
constexpr std::int64_t taken_pair(std::int64_t year_index, int month) {
  return kLeadingPairs + year_index * kPairsPerYear + std::int64_t{kPairsPerMonth} * month;
}

// The items of a header record, kHeaderBytes in all, in the order they are
// stored. In a flow model's file, `ints` are the array's columns, rows and
// layer.
struct PairHeader {
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
  double time1 = 0;
  double time2 = 0;
  std::array<char, 16> text{};  // as stored, every byte kept
  std::int32_t ints[3] = {};

  std::int32_t columns() const { return ints[0]; }
  std::int32_t rows() const { return ints[1]; }
  std::int32_t layer() const { return ints[2]; }
};

// Calls `item(address, bytes)` for each item of `header`, in the order the
// record stores them: the one description of the record's items, used by a
// read statement item by item and by a decoder of the record's bytes alike.
template <class Item>
void for_each_header_item(PairHeader& header, Item&& item) {
  item(&header.kstp, sizeof header.kstp);
  item(&header.kper, sizeof header.kper);
  item(&header.time1, sizeof header.time1);
  item(&header.time2, sizeof header.time2);
  item(header.text.data(), header.text.size());
  for (std::int32_t& value : header.ints) item(&value, sizeof value);
}

// The header whose kHeaderBytes bytes (little-endian) start at `bytes`.
inline PairHeader decode_header(const unsigned char* bytes) {
  PairHeader header;
  std::size_t at = 0;
  for_each_header_item(header, [&](void* item, std::size_t n) {
    std::memcpy(item, bytes + at, n);
    at += n;
  });
  return header;
}

// The bytes of an array of `columns` by `rows` heads of `value_bytes` each
// (an extent below 1 counting as 0), or nothing when the number does not fit
// in 63 bits.
constexpr std::optional<std::int64_t> array_bytes(std::int64_t columns, std::int64_t rows,
                                                  std::int64_t value_bytes = kHeadBytes) {
  if (columns < 1 || rows < 1) return 0;
  const std::int64_t most = std::numeric_limits<std::int64_t>::max() / value_bytes;
  if (columns > most / rows) return std::nullopt;
  return columns * rows * value_bytes;
}

// ---- both precisions --------------------------------------------------------

inline constexpr std::int64_t kSingleHeaderBytes = 44;

// A header as either precision stores it, its times widened to double.
struct Header {
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
  double period_time = 0;  // time since the stress period began, at the step's end
  double total_time = 0;   // since the run began
  std::array<char, 16> text{};
  std::int32_t columns = 0, rows = 0, layer = 0;
};

// The header in the first bytes of a header record of `record_bytes`: the
// single-precision layout for a record of 44 to 51 bytes, the
// double-precision one for 52 bytes and more (the rest passed over); none
// for a record shorter than 44 bytes. `bytes` holds min(record_bytes, 52).
inline std::optional<Header> decode_any_header(const unsigned char* bytes, std::int64_t record_bytes) {
  Header h;
  if (record_bytes >= kHeaderBytes) {
    const PairHeader d = decode_header(bytes);
    h.kstp = d.kstp;
    h.kper = d.kper;
    h.period_time = d.time1;
    h.total_time = d.time2;
    h.text = d.text;
    h.columns = d.columns();
    h.rows = d.rows();
    h.layer = d.layer();
    return h;
  }
  if (record_bytes < kSingleHeaderBytes) return std::nullopt;
  float times[2];
  std::int32_t ints[3];
  std::memcpy(&h.kstp, bytes, 4);
  std::memcpy(&h.kper, bytes + 4, 4);
  std::memcpy(times, bytes + 8, 8);
  std::memcpy(h.text.data(), bytes + 16, 16);
  std::memcpy(ints, bytes + 32, 12);
  h.period_time = times[0];
  h.total_time = times[1];
  h.columns = ints[0];
  h.rows = ints[1];
  h.layer = ints[2];
  return h;
}

// Whether a header's text names a record of heads: its first word, leading
// blanks passed over, is HEAD in any letter case, ended by the text's end,
// a blank, a NUL or a parenthesis ("HEAD", "  head", "HEAD(SS)"). Drawdown,
// budget and other records saved in the same file are not.
constexpr bool is_heads_text(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[i] & ~0x20) != "HEAD"[i]) return false;
  }
  return text.size() == 4 || text[4] == ' ' || text[4] == '\0' || text[4] == '(';
}

// The bytes of one head in a file whose array record of `record_bytes`
// holds the heads of `cells` cells: 8 when it holds at least 8 bytes a cell,
// 4 when it holds at least 4 and fewer than 8; none when it holds fewer.
constexpr std::optional<std::int64_t> head_bytes_of(std::int64_t record_bytes, std::int64_t cells) {
  if (cells < 1) return std::nullopt;
  if (record_bytes / kHeadBytes >= cells) return kHeadBytes;
  if (record_bytes / 4 >= cells) return 4;
  return std::nullopt;
}

// Whether a pair holds the cells of a grid of `columns` by `rows`: its
// header names that grid, or its array record holds that grid's heads
// exactly (a header naming the grid otherwise, rows and columns swapped).
constexpr bool holds_grid_cells(std::int64_t columns, std::int64_t rows, const Header& h,
                                std::int64_t array_record_bytes, std::int64_t head_bytes) {
  if (h.columns == columns && h.rows == rows) return true;
  const std::optional<std::int64_t> bytes = array_bytes(columns, rows, head_bytes);
  return bytes && *bytes > 0 && array_record_bytes == *bytes;
}

}  // namespace varnel
