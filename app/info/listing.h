// app/info/listing.h: prints a survey of a heads file (app/info/survey.h),
// for people or for scripts: the record pairs (every one, or a summary of a
// long file), what varnel would capture from them, and the failure that
// stopped the walk in the words of varnel's own report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/info/survey.h"

namespace varnel::info {

// What the discretization file tells about the heads file.
struct Grid {
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0;
  std::int64_t array_bytes = 0;     // nrows * ncols * 8 (extents below 1: 0)
  std::vector<std::string> dates;   // each stress period's 8-character date word
};

struct Subject {
  std::string heads_path;
  std::optional<std::string> dis_path;
  const Grid* grid = nullptr;       // null without a discretization file
};

// Pairs in a listing before it becomes a summary.
inline constexpr std::size_t kWholeListing = 24;
// Pairs shown at each end of a summary.
inline constexpr std::size_t kEndPairs = 5;
// Runs of alike pairs shown in a summary.
inline constexpr std::size_t kShownRuns = 12;

// The listing for people; every pair and every run when `all` is set.
void print_listing(std::FILE* out, const Subject& subject, const Survey& survey, bool all);
// One line of named columns, then one line per pair.
void print_csv(std::FILE* out, const Subject& subject, const Survey& survey);
// The failure that stopped the walk, with varnel's report for it.
void print_break(std::FILE* err, const Subject& subject, const Survey& survey);

}  // namespace varnel::info
