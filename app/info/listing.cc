// app/info/listing.cc: varnel-info's output: the pairs, the years varnel
// would capture, and where the file is broken, as text or as CSV.
#include "app/info/listing.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <string_view>

#include "app/varneldbf.h"

namespace varnel::info {
namespace {

using std::int64_t;

// ---------------------------------------------------------------- pieces

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The 16 characters as they stand, a byte outside printable ASCII as '?'.
std::string shown_text(const std::string& text) {
  std::string shown;
  for (const char c : text) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return shown;
}

// A record's length, with its subrecords when it has more than one.
std::string record_length(const RecordInfo& record) {
  std::string text = std::to_string(record.bytes);
  if (record.pieces > 1) text += "/" + std::to_string(record.pieces);
  return text;
}

const char* holds_grid(const Subject& subject, const PairInfo& pair) {
  if (subject.grid == nullptr) return "";
  return pair.array.bytes >= subject.grid->array_bytes ? "yes" : "no";
}

// The date word of the stress period that KPER names; empty outside them.
std::string period_date(const Subject& subject, std::int32_t kper) {
  if (subject.grid == nullptr || kper < 1 || kper > subject.grid->nper) return "";
  return subject.grid->dates[static_cast<std::size_t>(kper - 1)];
}

// Where varnel puts pair `pair` (from 1): "lead:I", "Y:MM:Q" or "rest".
std::string role(int64_t pair, int64_t whole_years) {
  if (pair <= kLeadingPairs) return "lead:" + std::to_string(pair);
  const int64_t index = pair - kLeadingPairs - 1;
  const int64_t year = index / kPairsPerYear;
  if (year >= whole_years) return "rest";
  const int64_t month = index % kPairsPerYear / kPairsPerMonth + 1;
  const int64_t step = index % kPairsPerMonth + 1;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%" PRId64, year + 1, month, step);
  return text;
}

int64_t whole_years(const Survey& survey) {
  const auto pairs = static_cast<int64_t>(survey.pairs.size());
  return pairs < kLeadingPairs ? 0 : (pairs - kLeadingPairs) / kPairsPerYear;
}

// The third pair of month `month` (1 to 12) of year index `year` (from 0).
const PairInfo& third_pair(const Survey& survey, int64_t year, int month) {
  const int64_t index = kLeadingPairs + year * kPairsPerYear + int64_t{month} * kPairsPerMonth - 1;
  return survey.pairs[static_cast<std::size_t>(index)];
}

// The year a date word starts with (four digits), if it does.
std::optional<int> year_of(const std::string& date) {
  const std::string_view word(date);
  const std::size_t start = word.find_first_not_of(' ');
  if (start == std::string_view::npos || word.size() - start < 4) return std::nullopt;
  int year = 0;
  for (std::size_t i = start; i < start + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
    year = year * 10 + (word[i] - '0');
  }
  return year;
}

// ---------------------------------------------------------------- pairs

void pair_heading(std::FILE* out, const Subject& subject) {
  std::fprintf(out, "%7s %6s %6s %13s %13s  %-18s %7s %7s %7s %9s %11s", "pair", "KSTP", "KPER",
               "time 1", "time 2", "text", "int 1", "int 2", "int 3", "header", "array");
  if (subject.grid != nullptr) std::fprintf(out, "  grid  date");
  std::fprintf(out, "\n");
}

void pair_line(std::FILE* out, const Subject& subject, const Survey& survey, std::size_t index) {
  const PairInfo& p = survey.pairs[index];
  const std::string text = "\"" + shown_text(p.text) + "\"";
  char line[512];
  int length = std::snprintf(line, sizeof line, "%7zu %6d %6d %13s %13s  %-18s %7d %7d %7d %9s %11s",
                             index + 1, p.kstp, p.kper, number(p.time1).c_str(),
                             number(p.time2).c_str(), text.c_str(), p.ints[0], p.ints[1], p.ints[2],
                             record_length(p.header).c_str(), record_length(p.array).c_str());
  if (subject.grid != nullptr && length > 0 && length < static_cast<int>(sizeof line)) {
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "  %-4s  %s",
                            holds_grid(subject, p), period_date(subject, p.kper).c_str());
  }
  std::string shown(line, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof line) - 1)));
  shown.erase(shown.find_last_not_of(' ') + 1);
  std::fprintf(out, "%s\n", shown.c_str());
}

// What makes pairs look alike: everything but KSTP, KPER and the times.
std::string shape(const Subject& subject, const PairInfo& p) {
  std::string text = "header " + record_length(p.header) + ", array " + record_length(p.array);
  if (subject.grid != nullptr) text += std::string(", grid ") + holds_grid(subject, p);
  text += ", text \"" + shown_text(p.text) + "\", integers " + std::to_string(p.ints[0]) + " " +
          std::to_string(p.ints[1]) + " " + std::to_string(p.ints[2]);
  return text;
}

void print_runs(std::FILE* out, const Subject& subject, const Survey& survey, bool all) {
  struct Run { std::size_t first, last; std::string shape; };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < survey.pairs.size(); ++i) {
    std::string s = shape(subject, survey.pairs[i]);
    if (!runs.empty() && runs.back().shape == s) {
      runs.back().last = i;
    } else {
      runs.push_back({i, i, std::move(s)});
    }
  }
  std::fprintf(out, "Runs of pairs that look alike (all but KSTP, KPER and the times): %zu\n",
               runs.size());
  const std::size_t shown = all ? runs.size() : std::min(runs.size(), kShownRuns);
  for (std::size_t r = 0; r < shown; ++r) {
    const Run& run = runs[r];
    std::fprintf(out, "  pairs %zu to %zu (%zu): %s\n", run.first + 1, run.last + 1,
                 run.last - run.first + 1, run.shape.c_str());
  }
  if (shown < runs.size()) {
    std::fprintf(out, "  ... %zu more runs (--all shows them)\n", runs.size() - shown);
  }
}

void print_pairs(std::FILE* out, const Subject& subject, const Survey& survey, bool all) {
  const std::size_t count = survey.pairs.size();
  std::fprintf(out, "Record pairs: %zu\n", count);
  if (count == 0) return;
  print_runs(out, subject, survey, all);
  std::fprintf(out, "\n");
  pair_heading(out, subject);
  if (all || count <= kWholeListing) {
    for (std::size_t i = 0; i < count; ++i) pair_line(out, subject, survey, i);
    return;
  }
  for (std::size_t i = 0; i < kEndPairs; ++i) pair_line(out, subject, survey, i);
  std::fprintf(out, "    ... %zu pairs not shown (--all shows every pair)\n", count - 2 * kEndPairs);
  for (std::size_t i = count - kEndPairs; i < count; ++i) pair_line(out, subject, survey, i);
}

// ---------------------------------------------------------------- capture

// The months captured in one year, as "every month" or a list of ranges
// followed by the months missed with their third pair's KSTP.
std::string captured_months(const Survey& survey, int64_t year) {
  std::string taken, missed;
  int run_start = 0;
  for (int month = 1; month <= kMonths + 1; ++month) {
    const bool captured = month <= kMonths && third_pair(survey, year, month).kstp == kCapturedStep;
    if (captured && run_start == 0) run_start = month;
    if (!captured && run_start != 0) {
      if (!taken.empty()) taken += ", ";
      taken += std::to_string(run_start);
      if (month - 1 > run_start) taken += "-" + std::to_string(month - 1);
      run_start = 0;
    }
    if (!captured && month <= kMonths) {
      if (!missed.empty()) missed += ", ";
      missed += std::to_string(month) + " (KSTP " +
                std::to_string(third_pair(survey, year, month).kstp) + ")";
    }
  }
  if (missed.empty()) return "every month";
  if (taken.empty()) return "none; missed " + missed;
  return taken + "; missed " + missed;
}

std::string year_span(int64_t first, int64_t last, std::optional<int> first_year) {
  std::string text = first == last ? "year " + std::to_string(first)
                                   : "years " + std::to_string(first) + " to " + std::to_string(last);
  if (first_year) {
    text += " (" + std::to_string(*first_year + first - 1);
    if (last != first) text += " to " + std::to_string(*first_year + last - 1);
    text += ")";
  }
  return text;
}

void print_capture(std::FILE* out, const Subject& subject, const Survey& survey, bool all) {
  const auto pairs = static_cast<int64_t>(survey.pairs.size());
  const int64_t years = whole_years(survey);
  std::optional<int> first_year;
  if (subject.grid != nullptr && !subject.grid->dates.empty()) first_year = year_of(subject.grid->dates[0]);

  std::fprintf(out, "As varnel reads it (3 leading pairs, then 12 months of 3 pairs a year):\n");
  if (pairs < kLeadingPairs) {
    std::fprintf(out, "  fewer pairs than the 3 leading ones: varnel reads no year\n");
    return;
  }
  std::fprintf(out, "  leading pairs 1 to 3, passed over\n");
  std::fprintf(out, "  whole years: %" PRId64, years);
  if (years > 0) {
    std::fprintf(out, ", pairs 4 to %" PRId64, kLeadingPairs + years * kPairsPerYear);
  }
  std::fprintf(out, "\n  pairs left over after the last whole year: %" PRId64 "\n",
               pairs - kLeadingPairs - years * kPairsPerYear);
  if (years > 0) {
    std::fprintf(out, "  months captured (the month's third pair has KSTP 3):\n");
    int64_t first = 1;
    std::string months = captured_months(survey, 0);
    for (int64_t year = 2; year <= years + 1; ++year) {
      const std::string next = year <= years ? captured_months(survey, year - 1) : "";
      if (year <= years && next == months && !all) continue;
      std::fprintf(out, "    %s: %s\n", year_span(first, year - 1, first_year).c_str(), months.c_str());
      first = year;
      months = next;
    }
  }
  if (subject.grid != nullptr) {
    if (first_year) {
      std::fprintf(out, "  first year: %d, from the date word \"%s\" of stress period 1\n",
                   *first_year, subject.grid->dates[0].c_str());
    } else {
      std::fprintf(out, "  first year: not known (stress period 1 has no date word that starts with a year)\n");
    }
  }
  if (years > 0) {
    if (first_year) {
      std::fprintf(out, "  answer: first year %d, last year %d or earlier\n", *first_year,
                   *first_year + static_cast<int>(years) - 1);
    } else {
      std::fprintf(out, "  answer: the model's first simulated year, and a last year at most %" PRId64
                   " after it\n", years - 1);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- output

void print_listing(std::FILE* out, const Subject& subject, const Survey& survey, bool all) {
  std::fprintf(out, "Heads file: %s", subject.heads_path.c_str());
  if (survey.size) std::fprintf(out, ", %" PRId64 " bytes", *survey.size);
  std::fprintf(out, "\n");
  if (subject.grid != nullptr) {
    const Grid& g = *subject.grid;
    std::fprintf(out, "Discretization file: %s: layers %d, rows %d, columns %d, stress periods %d;"
                 " an array of the grid is %" PRId64 " bytes\n",
                 subject.dis_path->c_str(), g.nlay, g.nrows, g.ncols, g.nper, g.array_bytes);
  }
  std::fprintf(out, "\n");
  print_pairs(out, subject, survey, all);
  if (survey.first_mismatch) {
    const Mismatch& m = *survey.first_mismatch;
    std::fprintf(out, "\nTrailing markers that differ from their leading marker: %" PRId64
                 "; the first in pair %" PRId64 ", %s record, at byte %" PRId64
                 " (%d, leading %d). varnel does not read them.\n",
                 survey.mismatches, m.pair, m.in_array ? "array" : "header", m.offset, m.trailing,
                 m.leading);
  }
  if (!survey.broken && survey.size && survey.end > *survey.size) {
    std::fprintf(out, "\nThe last record claims %" PRId64 " bytes more than the file holds;"
                 " varnel passes over them unread.\n", survey.end - *survey.size);
  }
  std::fprintf(out, "\n");
  print_capture(out, subject, survey, all);
}

void print_csv(std::FILE* out, const Subject& subject, const Survey& survey) {
  std::fprintf(out, "pair,kstp,kper,time1,time2,text,int1,int2,int3,header_offset,header_bytes,"
               "header_pieces,array_offset,array_bytes,array_pieces,grid,date,role,captured\n");
  const int64_t years = whole_years(survey);
  for (std::size_t i = 0; i < survey.pairs.size(); ++i) {
    const PairInfo& p = survey.pairs[i];
    std::string text;
    for (const char c : p.text) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    const std::string where = role(static_cast<int64_t>(i) + 1, years);
    const bool captured = where.size() > 5 && where.back() == '3' && where[0] != 'l' &&
                          p.kstp == kCapturedStep;
    std::fprintf(out, "%zu,%d,%d,%s,%s,\"%s\",%d,%d,%d,%" PRId64 ",%" PRId64 ",%d,%" PRId64 ",%" PRId64
                 ",%d,%s,%s,%s,%d\n",
                 i + 1, p.kstp, p.kper, number(p.time1).c_str(), number(p.time2).c_str(), text.c_str(),
                 p.ints[0], p.ints[1], p.ints[2], p.header.offset, p.header.bytes, p.header.pieces,
                 p.array.offset, p.array.bytes, p.array.pieces, holds_grid(subject, p),
                 period_date(subject, p.kper).c_str(), where.c_str(), captured ? 1 : 0);
  }
}

void print_break(std::FILE* err, const Subject& subject, const Survey& survey) {
  if (!survey.broken) return;
  const Break& b = *survey.broken;
  const char* record = b.in_array ? "array" : "header";
  std::string what;
  switch (b.kind) {
    case BreakKind::kEndOfFile:
      what = "the file ends where the array record should start";
      break;
    case BreakKind::kBadMarker:
      what = "the file ends inside a record marker (or it cannot be read)";
      break;
    case BreakKind::kCutShort:
      what = "the file ends inside the record's data; the record claims " + std::to_string(b.claimed) +
             " bytes";
      if (survey.size) what += ", the file ends at byte " + std::to_string(*survey.size);
      break;
    case BreakKind::kShortRecord:
      what = "the record holds " + std::to_string(b.claimed) + " bytes, fewer than the " +
             std::to_string(b.needed) + (b.in_array ? " of the grid" : " of a header");
      break;
    case BreakKind::kOs:
      what = "a read failed";
      break;
  }
  std::fprintf(err, "varnel-info: %s: broken at pair %" PRId64 ", %s record at byte %" PRId64
               " (stopped at byte %" PRId64 "): %s\n",
               subject.heads_path.c_str(), b.pair, record, b.offset, b.at, what.c_str());
  std::fprintf(err, "varnel ends with this report when it reads that far:\n");
  const std::string report = recio::walk_report(
      b.status, recio::StatementContext{kHeadsUnit, at(varnel_line(b.pair, b.in_array))},
      subject.heads_path);
  std::fputs(report.c_str(), err);
}

}  // namespace varnel::info
