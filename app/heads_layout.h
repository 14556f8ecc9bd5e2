// app/heads_layout.h: the layout varnel reads a heads file by. It trusts the
// file to hold, from its start, three leading record pairs, then for every
// year twelve month groups of three pairs; the third pair of a group is the
// month's to capture when its KSTP is 3. A header record gives its first 52
// bytes. varnel finds its place by counting pairs alone.
#pragma once

#include <cstdint>

namespace varnel {

inline constexpr int kLeadingPairs = 3;
inline constexpr int kMonths = 12;
inline constexpr int kPairsPerMonth = 3;
inline constexpr int kPairsPerYear = kPairsPerMonth * kMonths;
inline constexpr std::int32_t kCapturedStep = 3;
inline constexpr std::int64_t kHeaderBytes = 52;

// Pairs read for `years` years (none below 1): the leading ones and the years'.
constexpr std::int64_t pairs_read(std::int64_t years) {
  return kLeadingPairs + (years > 0 ? years * kPairsPerYear : 0);
}

}  // namespace varnel
