// app/heads_layout.h: the layout varnel reads a heads file by. It trusts the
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

namespace varnel {

inline constexpr int kLeadingPairs = 3;
inline constexpr int kMonths = 12;
inline constexpr int kPairsPerMonth = 3;
inline constexpr int kPairsPerYear = kPairsPerMonth * kMonths;
inline constexpr std::int32_t kCapturedStep = 3;
inline constexpr std::int64_t kHeaderBytes = 52;
inline constexpr std::int64_t kHeadBytes = 8;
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

// The bytes of an array of `columns` by `rows` heads (an extent below 1
// counting as 0), or nothing when the number does not fit in 63 bits.
constexpr std::optional<std::int64_t> array_bytes(std::int64_t columns, std::int64_t rows) {
  if (columns < 1 || rows < 1) return 0;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / kHeadBytes;
  if (columns > kMost / rows) return std::nullopt;
  return columns * rows * kHeadBytes;
}

}  // namespace varnel
