// app/info/verdict.cc: the checks of each pair against the layout varnel
// counts by, and the verdict's text.
#include "app/info/verdict.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>

#include "app/heads_layout.h"
#include "app/driver.h"

namespace varnel::info {
namespace {

using std::int64_t;

// A pair's place in varnel's count, for a pair after the leading ones.
struct Place {
  int64_t year = 0;  // from 0
  int month = 0;     // 1 to 12
  int step = 0;      // 1 to 3, the pair's place in its month group
};

// Counts from the first pair after the leading ones, then splits the index into whole years,
// months and the place in the month. Taking 3 leading pairs, 3 pairs a month and 36 a year, as the
// texts count them, pair 44 has index 40: year 1, month 2 (40 % 36 = 4, 4 / 3 = 1, plus 1), step 2
// (40 % 3 = 1, plus 1).
Place place_of(int64_t pair) {
  const int64_t index = pair - kLeadingPairs - 1;
  return {index / kPairsPerYear, static_cast<int>(index % kPairsPerYear / kPairsPerMonth) + 1,
          static_cast<int>(index % kPairsPerMonth) + 1};
}

// snprintf cuts any text longer than 511 characters to fit the buffer.
std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// "month 7 of year 2", as varnel counts them.
std::string counted(const Place& p) {
  return format("month %d of year %" PRId64, p.month, p.year + 1);
}

// The year a date word starts with (four digits), if it does.
std::optional<int> year_of(std::string_view date) {
  // Skips leading blanks, then needs four digits in a row: "  1987" gives 1987, while "87" or
  // "19x7" give none; whatever follows the four digits is not looked at.
  const std::size_t start = date.find_first_not_of(' ');
  if (start == std::string_view::npos || date.size() - start < 4) return std::nullopt;
  int year = 0;
  for (std::size_t i = start; i < start + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return std::nullopt;
    year = year * 10 + (date[i] - '0');
  }
  return year;
}

// Reads the first four bytes in the host's byte order; the caller makes sure there are at least
// four.
std::int32_t int32_of(std::string_view bytes) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Whole years varnel reads before the walk stopped.
int64_t whole_years(const Survey& survey) {
  // Counts only years whose every pair was read, rounding down; a walk that ended inside the
  // leading pairs gives 0. With 3 leading pairs and 36 a year, 80 pairs give (80 - 3) / 36 = 2.
  return survey.pairs >= kLeadingPairs ? (survey.pairs - kLeadingPairs) / kPairsPerYear : 0;
}

}  // namespace

std::string_view Grid::date(std::int32_t kper) const {
  // Stress periods count from 1; a period past nper, or past the date words held, gives an empty
  // view.
  if (kper < 1 || kper > nper || static_cast<std::size_t>(kper) > dates.size()) return {};
  return dates[static_cast<std::size_t>(kper - 1)];
}

// ---------------------------------------------------------------- checks

void Assessment::note(Misfit kind, int64_t pair, std::string text) {
  // Only the first misfit of each kind is kept; as pairs arrive in rising order, that is the
  // earliest pair where the kind shows.
  std::optional<Found>& slot = found_[static_cast<std::size_t>(kind)];
  if (!slot) slot = Found{pair, std::move(text)};
}

void Assessment::pair(int64_t number, const PairInfo& info) {
  // Pair 1 is kept before the grid check, which compares every pair, pair 1 included, with it when
  // there is no discretization file.
  if (number == 1) first_ = info;
  if (info.header.bytes != kHeaderBytes) {
    note(Misfit::kHeaderLength, number,
         format("its header record holds %" PRId64 " bytes, not %" PRId64 "; varnel reads the first %"
                PRId64 " and passes over the rest.", info.header.bytes, kHeaderBytes, kHeaderBytes));
  }
  check_grid(number, info);
  // previous_ is still all zeros at pair 1, hence the number test; two pairs in a row with one
  // time step and stress period but different third header integers are the layer misfit.
  if (number > 1 && info.kstp == previous_.kstp && info.kper == previous_.kper &&
      info.ints[2] != previous_.ints[2]) {
    note(Misfit::kLayers, number,
         format("it is time step %d of stress period %d, as pair %" PRId64 " is (layers %d and %d in"
                " their headers): the file holds more than one layer a time step, and varnel takes"
                " one pair a time step.", info.kstp, info.kper, number - 1, previous_.ints[2],
                info.ints[2]));
  }
  // The leading pairs are never counted into months, so their steps and periods go unchecked.
  if (number > kLeadingPairs) {
    check_steps(number, info);
    const Place place = place_of(number);
    // The last pair of each month group is the one kept for that month's column; year_ is
    // overwritten month by month as years go by.
    if (place.step == kPairsPerMonth) {
      year_[static_cast<std::size_t>(place.month - 1)] = Taken{number, info.kstp, info.kper, info.ints[2]};
      // The first year whose last pair comes at or after a kept misfit is copied for the column
      // table, and only that year, since shown_year_ then stays set.
      const bool found = std::any_of(found_.begin(), found_.end(), [](const auto& f) { return f.has_value(); });
      if (place.month == kMonths && shown_year_ < 0 && found) {
        shown_year_ = place.year;
        shown_ = year_;
      }
    }
  }
  // Updated last, so the layer test compares with the pair before.
  previous_ = info;
}

// Without a grid, columns, rows and bytes come from pair 1's header, so pair 1 never shows the
// grid misfit; with one, the discretization file's values are the reference.
void Assessment::check_grid(int64_t number, const PairInfo& info) {
  const Grid* grid = subject_.grid;
  const std::int32_t columns = grid != nullptr ? grid->ncols : first_.ints[0];
  const std::int32_t rows = grid != nullptr ? grid->nrows : first_.ints[1];
  const int64_t bytes = grid != nullptr ? grid->array_bytes : array_bytes(columns, rows);
  if (info.ints[0] != columns || info.ints[1] != rows) {
    note(Misfit::kGrid, number,
         format("its header names a grid of %d columns and %d rows, where %s has %d columns and"
                " %d rows; varnel takes the first heads of each array as its grid's.",
                info.ints[0], info.ints[1],
                grid != nullptr ? "the discretization file's grid" : "pair 1's", columns, rows));
  }
  if (info.array.bytes != bytes) {
    note(Misfit::kArrayLength, number,
         format("its array record holds %" PRId64 " bytes, where an array of the grid holds %" PRId64
                "; varnel reads the first %" PRId64 " and passes over the rest.",
                info.array.bytes, bytes, bytes));
  }
}

void Assessment::check_steps(int64_t number, const PairInfo& info) {
  const Place place = place_of(number);
  // KSTP must equal the pair's place in its month group.
  if (info.kstp != place.step) {
    note(Misfit::kSteps, number,
         format("it is time step %d of stress period %d, where varnel counts pair %d of %s: varnel"
                " takes every month to be time steps 1, 2 and 3 of one stress period.",
                info.kstp, info.kper, place.step, counted(place).c_str()));
  }
  if (place.step == 1) {
    // The first group after the leading pairs has no month before it, so its period is not
    // checked; later first pairs must be one period past the group before.
    if (number > kLeadingPairs + 1 && info.kper != group_kper_ + 1) {
      note(Misfit::kPeriods, number,
           format("it is in stress period %d, where varnel counts the first pair of %s and takes it"
                  " to be stress period %d, the one after the month before.",
                  info.kper, counted(place).c_str(), group_kper_ + 1));
    }
    // Set even after a misfit, so each group is checked against the one just before it.
    group_kper_ = info.kper;
    if (place.month == 1 && place.year == 0) note_first_year(info);
  } else if (info.kper != group_kper_) {
    note(Misfit::kPeriods, number,
         format("it is in stress period %d, where varnel counts pair %d of %s, whose first pair is in"
                " stress period %d.", info.kper, place.step, counted(place).c_str(), group_kper_));
  }
  const Grid* grid = subject_.grid;
  // Only the first pair of each later year is dated, and only with a grid and a known first year.
  // With first year 1990, year index 2 expects 1992; a date word starting 1993 is the misfit, one
  // with no year is passed over.
  if (place.step == 1 && place.month == 1 && place.year > 0 && first_year_ && grid != nullptr) {
    const std::string_view date = grid->date(info.kper);
    const std::optional<int> year = year_of(date);
    const int64_t expected = *first_year_ + place.year;
    if (year && *year != expected) {
      note(Misfit::kDates, number,
           format("it is in stress period %d, dated \"%.*s\", where varnel counts the first pair of"
                  " %" PRId64 ".", info.kper, static_cast<int>(date.size()), date.data(), expected));
    }
  }
}

// Without a grid, first_year_ and first_year_from_ stay unset; otherwise first_year_from_ says
// where the year came from, or why none was found, for print_answer.
void Assessment::note_first_year(const PairInfo& info) {
  const Grid* grid = subject_.grid;
  if (grid == nullptr) return;
  const std::string_view date = grid->date(info.kper);
  first_year_ = year_of(date);
  if (first_year_) {
    first_year_from_ = format("the date word \"%.*s\" of stress period %d, pair 4's",
                              static_cast<int>(date.size()), date.data(), info.kper);
  } else if (date.empty()) {
    first_year_from_ = format("pair 4 is in stress period %d, which the discretization file does"
                              " not list (it lists %d)", info.kper, grid->nper);
  } else {
    first_year_from_ = format("the date word \"%.*s\" of stress period %d, pair 4's, does not start"
                              " with a year", static_cast<int>(date.size()), date.data(), info.kper);
  }
}

// ---------------------------------------------------------------- verdict

bool Assessment::misfit_within(std::int64_t years) const {
  // True when a kept misfit falls within the pairs an answer of `years` years reads; misfits
  // beyond them leave that answer's verdict alone.
  return std::any_of(found_.begin(), found_.end(),
                     [&](const auto& f) { return f && f->pair <= pairs_read(years); });
}

int Assessment::verdict(const Survey& survey) const {
  const int64_t years = whole_years(survey);
  // Verdict 2 when no whole year was read, or when the walk ended anywhere but at end of file
  // where a pair would start.
  if (years == 0 || !survey.stop.at_file_end()) return kVerdictReport;
  return misfit_within(years) ? kVerdictMisread : kVerdictFits;
}

int Assessment::print(Output& out, const Survey& survey) const {
  const int64_t years = whole_years(survey);
  const int status = verdict(survey);
  // Checked before the status, which is also 2 here; the wording depends on whether the walk
  // stopped in the leading pairs, which every answer reads.
  if (years == 0) {
    out.put(survey.stop.pair <= kLeadingPairs
                ? "Verdict 2: varnel ends with a report, whatever years it is given.\n"
                : "Verdict 2: varnel ends with a report for every answer of one year or more.\n");
    // The pair count is printed only when the file could not be named as something other than a
    // heads file.
    if (!name_the_file(out, survey)) {
      out.print("  The file holds %" PRId64 " whole record pairs; one year takes %" PRId64 ".\n",
                survey.pairs, pairs_read(1));
    }
    print_misfits(out, survey.pairs);
    print_not_known(out);
    print_report(out, survey, years);
  } else if (status == kVerdictReport) {
    out.print("Verdict 2: the file is damaged at pair %" PRId64 "; varnel ends with a report for an"
              " answer of more than %" PRId64 " year%s.\n",
              survey.stop.pair, years, years == 1 ? "" : "s");
    print_report(out, survey, years);
    print_answer(out, years);
    print_misfits(out, pairs_read(years));
  } else if (status == kVerdictMisread) {
    out.put("Verdict 1: varnel reads the file through, but the file is not laid out as varnel counts"
            " its pairs: columns hold other records than their labels say, or none.\n");
    print_misfits(out, pairs_read(years));
    print_columns(out);
    print_reach(out, years);
    print_not_known(out);
    print_report(out, survey, years);
  } else {
    print_fits(out, survey, years);
  }
  return status;
}

void Assessment::print_fits(Output& out, const Survey& survey, int64_t years) const {
  out.print("Verdict 0: the file fits the layout varnel reads, for %" PRId64 " year%s.\n", years,
            years == 1 ? "" : "s");
  print_answer(out, years);
  out.print("  Pairs 4 to %" PRId64 ": every month is time steps 1, 2 and 3 of one stress period,"
            " the next stress period each month, one pair a time step (layer %d), arrays of %d"
            " columns and %d rows.\n",
            pairs_read(years), first_.ints[2], first_.ints[0], first_.ints[1]);
  print_not_known(out);
  print_report(out, survey, years);
}

// found_ is indexed by Misfit, so the stable sort by pair leaves misfits at one pair in the enum's
// order.
void Assessment::print_misfits(Output& out, int64_t read) const {
  std::vector<const Found*> shown;
  for (const auto& f : found_) {
    if (f && f->pair <= read) shown.push_back(&*f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Found* a, const Found* b) { return a->pair < b->pair; });
  for (const Found* f : shown) out.print("  Pair %" PRId64 ": %s\n", f->pair, f->text.c_str());
}

void Assessment::print_columns(Output& out) const {
  // Set only when pair() copied a year, which needs a misfit and a whole year ending at or after
  // it.
  if (shown_year_ < 0) return;
  out.print("  What varnel puts in the columns of year %" PRId64, shown_year_ + 1);
  if (first_year_) out.print(" (%" PRId64 ")", *first_year_ + shown_year_);
  out.put(", by month:\n    month   pair   KSTP   KPER  layer  date      column\n");
  for (int month = 1; month <= kMonths; ++month) {
    const Taken& t = shown_[static_cast<std::size_t>(month - 1)];
    const std::string_view date = subject_.grid != nullptr ? subject_.grid->date(t.kper) : std::string_view();
    // Only a month pair at kCapturedStep gives the column its heads; any other time step is shown
    // as NaN.
    const std::string column = t.kstp == kCapturedStep ? "this pair's heads"
                                                       : format("NaN (KSTP %d, not 3)", t.kstp);
    out.print("    %5d %6" PRId64 " %6d %6d %6d  %-8.*s  %s\n", month, t.pair, t.kstp, t.kper, t.layer,
              static_cast<int>(date.size()), date.data(), column.c_str());
  }
}

void Assessment::print_reach(Output& out, int64_t years) const {
  // Starts at the pairs this answer reads and lowers to the earliest misfit kept, read or not.
  int64_t first_misfit = pairs_read(years);
  for (const auto& f : found_) {
    if (f) first_misfit = std::min(first_misfit, f->pair);
  }
  // Years whose pairs all come before the first misfit.
  const int64_t sound = first_misfit > kLeadingPairs ? (first_misfit - kLeadingPairs - 1) / kPairsPerYear : 0;
  if (first_year_) {
    out.print("  An answer from %d to %" PRId64 " or earlier runs to its end with status 0", *first_year_,
              *first_year_ + years - 1);
  } else {
    out.print("  An answer of up to %" PRId64 " year%s runs to its end with status 0", years,
              years == 1 ? "" : "s");
  }
  // sound counts whole years before the first misfit: with 3 leading pairs and 36 a year, a misfit
  // at pair 80 gives (80 - 4) / 36 = 2 years, so with first year 1990 answers ending by 1991 hold
  // their months.
  if (sound == 0) {
    out.put("; no answer gives columns that all hold their labelled months.\n");
  } else if (first_year_) {
    out.print("; only an answer that ends by %" PRId64 ", before pair %" PRId64 ", gives columns that all"
              " hold their labelled months.\n", *first_year_ + sound - 1, first_misfit);
  } else {
    out.print("; only an answer of at most %" PRId64 " year%s, before pair %" PRId64 ", gives columns that"
              " all hold their labelled months.\n", sound, sound == 1 ? "" : "s", first_misfit);
  }
}

// The last year is the first plus years minus 1: first year 1990 and 5 whole years give 1994.
void Assessment::print_answer(Output& out, int64_t years) const {
  if (first_year_) {
    out.print("  Answer: first year %d, last year %" PRId64 " or earlier.\n", *first_year_,
              *first_year_ + years - 1);
    out.print("  The first year is from %s.\n", first_year_from_.c_str());
  } else {
    out.print("  Answer: first year the calendar year of pair 4's stress period, last year at most %"
              PRId64 " after it.\n", years - 1);
    if (!first_year_from_.empty()) out.print("  The first year is not known: %s.\n", first_year_from_.c_str());
  }
}

void Assessment::print_not_known(Output& out) const {
  if (subject_.grid != nullptr) return;
  out.print("  Without the discretization file, varnel-info takes the grid that pair 1's header names"
            " (%d columns, %d rows); whether it is varnel's grid, and which years the pairs belong"
            " to, cannot be known.\n", first_.ints[0], first_.ints[1]);
}

void Assessment::print_report(Output& out, const Survey& survey, int64_t years) const {
  const Stop& stop = survey.stop;
  const char* record = stop.in_array ? "array" : "header";
  // "After them" marks a clean end after whole years, so the stop is the pair following the last
  // one read.
  out.print("  %s %" PRId64 ", %s record at byte %" PRId64 ": ", years > 0 && stop.at_file_end() ? "After them, pair" : "Pair",
            stop.pair, record, stop.offset);
  // The walk stands past the size only after the record before claimed more bytes than the file
  // holds.
  if (survey.size && stop.offset > *survey.size) {
    out.print("past the file's end at byte %" PRId64 ", where the record before claims more bytes"
              " than the file holds; ", *survey.size);
  }
  switch (stop.status.error) {
    case recio::WalkError::kEndOfFile:
      // End of file with the record starting inside the file means its claimed bytes ran past the
      // end; otherwise nothing of the record was there.
      if (survey.size && stop.offset < *survey.size) {
        out.print("the record claims %" PRId64 " bytes, which run past the file's end at byte %" PRId64
                  "; the next read meets the end.\n", stop.claimed, *survey.size);
      } else {
        out.put(stop.in_array ? "the file ends where the array record should start.\n"
                              : "the file ends where the pair should start.\n");
      }
      break;
    case recio::WalkError::kBadMarker:
      out.put("the file ends inside a record marker, or it cannot be read.\n");
      break;
    case recio::WalkError::kCutShort:
      out.print("the record claims %" PRId64 " bytes, and the file ends at byte %" PRId64
                " inside them.\n", stop.claimed, stop.at);
      break;
    case recio::WalkError::kShortRecord:
      out.print("the record holds %" PRId64 " bytes, fewer than the %" PRId64 " varnel reads (%s).\n",
                stop.claimed, stop.needed,
                !stop.in_array ? "a header"
                : subject_.grid != nullptr ? "an array of the grid" : "an array of the grid pair 1's header names");
      break;
    case recio::WalkError::kNone:
    case recio::WalkError::kOs:
      out.print("a read failed: %s.\n", std::strerror(stop.status.os_error));
      break;
  }
  // Stops in the leading pairs reach every answer; otherwise only answers reading past the whole
  // years do. With first year 1990 and 5 whole years, that is a last year of 1995 or later.
  if (stop.pair <= kLeadingPairs) {
    out.put("  Every answer ends with this report from varnel:\n");
  } else if (years == 0) {
    out.put("  Every answer of one year or more ends with this report from varnel:\n");
  } else if (first_year_) {
    out.print("  An answer whose last year is %" PRId64 " or later ends with this report from varnel:\n",
              *first_year_ + years);
  } else {
    out.print("  An answer of more than %" PRId64 " year%s ends with this report from varnel:\n", years,
              years == 1 ? "" : "s");
  }
  // Ends with recio's report for the heads unit at varnel's location for the record that failed.
  out.put(recio::walk_report(stop.status,
                             recio::StatementContext{kHeadsUnit, at(varnel_line(stop.pair, stop.in_array))},
                             subject_.heads_path));
}

bool Assessment::name_the_file(Output& out, const Survey& survey) const {
  // Only a file without one whole pair is named; the tests run in order and the first that fits
  // explains it.
  if (survey.pairs > 0) return false;
  const Stop& stop = survey.stop;
  if (survey.size && *survey.size == 0) {
    out.put("  The file is empty. varnel makes an empty heads file when the name it is given names"
            " no file, so a misspelled name leaves one behind.\n");
    return true;
  }
  // A first header of 44 bytes, against the 52 varnel reads, is taken for single precision.
  if (!stop.in_array && stop.status.error == recio::WalkError::kShortRecord && stop.claimed == 44) {
    out.put("  Its first record holds 44 bytes: the header of a heads file saved in single precision"
            " (4-byte times and heads). varnel reads double precision: 52-byte headers, 8 bytes a"
            " head.\n");
    return true;
  }
  const std::string& bytes = subject_.first_bytes;
  // The quoted text stops at the first line break or at 48 characters; with no break, find gives
  // npos and the cap of 48 applies.
  const std::size_t line = std::min(bytes.find_first_of("\r\n"), std::size_t{48});
  // Text means at least four bytes, each printable or white space; every byte held is tested, not
  // just the quoted ones.
  const bool text = bytes.size() >= 4 && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                      const auto u = static_cast<unsigned char>(c);
                      return std::isprint(u) || std::isspace(u);
                    });
  if (text) {
    out.print("  It begins with text, \"%.*s\": it is a text file, not a binary record file.\n",
              static_cast<int>(std::min(line, bytes.size())), bytes.data());
    return true;
  }
  // A first record's length can be neither negative nor larger than the file, so such a leading
  // four-byte marker rules out a record file; the test needs the size, which the survey may not
  // have.
  if (bytes.size() >= 4 && survey.size) {
    const std::int32_t marker = int32_of(bytes);
    if (marker < 0 || marker > *survey.size) {
      out.print("  Its first four bytes, read as a record length, say %d: no first record of a file of"
                " %" PRId64 " bytes has that length, so it is not a binary record file.\n",
                marker, *survey.size);
      return true;
    }
  }
  return false;
}

}  // namespace varnel::info
