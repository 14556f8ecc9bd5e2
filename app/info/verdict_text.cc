// app/info/verdict_text.cc: the verdict's text.
#include "app/info/verdict_text.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/heads/varnel_reading.h"
#include "app/heads/layout.h"
#include "app/info/command_line.h"
#include "recio/record_walk.h"

namespace varnel::info {
namespace {

using std::int64_t;

// Indexed by a 1-based month minus one, so any month value handed to it must lie in 1 to 12;
// month_text and print_advice both index it that way.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Writes into a 1024-byte stack buffer. std::snprintf cuts longer text short and still ends it
// with a terminator, so a very long message is truncated, not overflowed. Each pattern must match
// its values' types, which is why 64-bit values go through PRId64.
std::string format(const char* pattern, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Only exactly 1 takes the singular. 0, 2 and any negative count take "s", so "0 years" and "1
// year".
const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

// For example, month 7 of year 2001 gives "July 2001".
std::string month_text(const Month& m) { return format("%s %d", kMonthNames[m.month - 1], m.year); }

// A column's label as varnel writes it: the year and the month's two digits.
std::string label(int64_t year, int month) { return format("%" PRId64 "_%02d", year, month); }

// Wraps the text in double quotes without escaping any quote inside it.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Builds the whole verdict message from one Assessment. It keeps references into that assessment,
// so it must not outlive it; print_verdict makes one and uses it at once. g_ is null when no
// discretization file was given, and most parts choose their wording by testing it.
class Text {
 public:
  // s_ and survey_ refer to parts of the same assessment, and g_ copies the subject's grid
  // pointer, so null stays null.
  explicit Text(const Assessment& a) : s_(a.subject), survey_(a.survey), a_(a), g_(a.subject.grid) {}

  void print(Output& out) const;

 private:
  // With a known first year the label is varnel's own; first year 2001, year_index 2, month 7
  // gives "2003_07". Without one it is positional: "month 7 of year 3", since year_index counts
  // from 0.
  std::string column_label(const Column& c) const {
    if (a_.first_year) return label(*a_.first_year + c.year_index, c.month);
    return format("month %d of year %" PRId64, c.month, c.year_index + 1);
  }
  // The grid's date comes back as a view and is copied into a string. Without a grid the date is
  // empty, which the column table prints as a blank field.
  std::string date_of(std::int32_t kper) const {
    return g_ != nullptr ? std::string(g_->date(kper)) : std::string();
  }
  std::string pair_evidence(const Taken& t) const;
  std::string holds(const Column& c) const;
  const Column* shown_column() const;

  // The four verdict printers; print picks exactly one by the assessment's verdict.
  void print_fits(Output& out) const;
  void print_misread(Output& out) const;
  void print_unknown(Output& out) const;
  void print_report_verdict(Output& out) const;

  // Parts that the verdict printers combine in different orders; each one prints nothing, or only
  // a line, when its condition is absent.
  void print_answer(Output& out) const;
  void print_first_year(Output& out) const;
  void print_taken_pairs(Output& out) const;
  void print_limits(Output& out) const;
  bool print_advice(Output& out) const;
  void print_column_faults(Output& out) const;
  void print_extract(Output& out) const;
  void print_columns(Output& out) const;
  void print_reach(Output& out) const;
  void print_remarks(Output& out) const;
  void print_not_known(Output& out) const;
  void print_report(Output& out) const;
  bool name_the_file(Output& out) const;

  const Subject& s_;
  const Survey& survey_;
  const Assessment& a_;
  // Null without a discretization file.
  const Grid* g_;
};

// Builds one evidence line for a taken pair, for example "pair 7 (header record at byte 400): KSTP
// 3, stress period 3, layer 1", and adds the period's date and kind when a grid is known.
std::string Text::pair_evidence(const Taken& t) const {
  const PairHeader& h = t.header;
  std::string text = format("pair %" PRId64 " (header record at byte %" PRId64 "): KSTP %d, stress period %d",
                            t.pair, t.offset, h.kstp, h.kper);
  // The period varnel-info counted can differ from the header's KPER, for example after stress
  // period numbers start again, so both are given.
  if (t.period != h.kper) text += format(", counted as stress period %d", t.period);
  if (g_ != nullptr) {
    const std::string_view date = g_->date(t.period);
    // An empty date means the counted period lies beyond the periods the discretization file
    // lists, so the line gives that file's count instead.
    if (date.empty()) {
      text += format(" (not listed in the discretization file, which lists %d)", g_->nper);
    } else {
      text += format(" (%s, dated %s)", g_->steady(t.period) ? "steady" : "transient", quoted(date).c_str());
    }
  }
  text += format(", layer %d", h.layer());
  return text;
}

// What a wrong column holds, in the model's terms.
std::string Text::holds(const Column& c) const {
  // One phrase for each kind of fault, naming what the column really holds. kNone leaves the
  // switch and falls through to the last return.
  const PairHeader& h = c.taken.header;
  switch (c.fault) {
    case Fault::kNotCaptured:
      return format("NaN, since its pair has KSTP %d, not 3", h.kstp);
    case Fault::kCells:
      return format("an array of %d columns and %d rows (%" PRId64 " bytes) taken as the grid's cells",
                    h.columns(), h.rows(), c.taken.array_bytes);
    case Fault::kLayer:
      return format("layer %d, where the first column holds layer %d", h.layer(), a_.layer);
    case Fault::kSteady:
      return "the steady stress period";
    case Fault::kMonth:
      // A month mismatch names the month when the calendar worked it out; otherwise it says
      // "another month".
      return c.holds ? month_text(*c.holds) : "another month";
    case Fault::kUnknownDate:
      return "a month that cannot be known";
    case Fault::kNone:
      break;
  }
  return "its month";
}

// The wrong column the text shows: July of the first year when it is wrong,
// else the first wrong column.
const Column* Text::shown_column() const {
  // With no wrong column there is nothing to show. Index 6 is taken only when there are at least 7
  // columns and that column's fault is a real one; a column whose month cannot be known is not
  // treated as wrong here. Otherwise the first wrong column is shown.
  if (!a_.first_wrong) return nullptr;
  if (a_.columns.size() >= 7 && a_.columns[6].fault != Fault::kNone && a_.columns[6].fault != Fault::kUnknownDate) {
    return &a_.columns[6];
  }
  return &a_.columns[*a_.first_wrong];
}

void Text::print(Output& out) const {
  // Any verdict other than the three named cases goes to the report verdict.
  switch (a_.verdict) {
    case kVerdictFits:
      print_fits(out);
      break;
    case kVerdictMisread:
      print_misread(out);
      break;
    case kVerdictUnknown:
      print_unknown(out);
      break;
    default:
      print_report_verdict(out);
      break;
  }
}

// ---------------------------------------------------------------- verdicts

void Text::print_fits(Output& out) const {
  // The headline count comes from answer_years, and plural keeps "1 year" singular.
  out.print("Verdict 0: every column varnel writes holds the month of the year it is labelled with, for"
            " an answer of up to %" PRId64 " year%s.\n", a_.answer_years, plural(a_.answer_years));
  print_answer(out);
  print_first_year(out);
  print_taken_pairs(out);
  print_limits(out);
  print_remarks(out);
  print_report(out);
}

void Text::print_misread(Output& out) const {
  // The headline gives the wrong-column count out of all the columns built for answer_years years.
  out.print("Verdict 1: varnel reads the file through, but %" PRId64 " of the %" PRId64 " columns it writes"
            " for %" PRId64 " year%s hold another month than their label says, or another layer, other"
            " cells, or NaN.\n", a_.wrong, static_cast<std::int64_t>(a_.columns.size()), a_.answer_years, plural(a_.answer_years));
  // The advice is printed first because its result changes the example's lead-in: "So" when advice
  // was printed, so the column reads as its consequence, and "For example," otherwise.
  const bool advised = print_advice(out);
  if (const Column* c = shown_column()) {
    out.print("  %s the column labelled %s holds %s (pair %" PRId64 ", header record at byte %" PRId64 ").\n",
              advised ? "So" : "For example,", column_label(*c).c_str(), holds(*c).c_str(), c->taken.pair,
              c->taken.offset);
  }
  // The evidence goes in order: one line per fault kind, then the table of one year, then which
  // answers reach their end.
  out.put("  Evidence:\n");
  print_column_faults(out);
  print_columns(out);
  print_reach(out);
  print_remarks(out);
  print_not_known(out);
  print_report(out);
  print_extract(out);
}

// Verdict 3: no column is shown wrong, but the months cannot be confirmed. The reason given
// depends on whether the grid and calendar are known.
void Text::print_unknown(Output& out) const {
  out.put("Verdict 3: varnel reads the file through and nothing in it shows a wrong column, but which"
          " month each column holds cannot be known: ");
  if (g_ == nullptr) {
    out.put("without the discretization file, the stress periods' date words are not known.\n");
  } else {
    // Finds the first column whose month is marked unknown or was never worked out; it supplies
    // the pair named below.
    const Column* c = nullptr;
    for (const Column& col : a_.columns) {
      if (col.fault == Fault::kUnknownDate || !col.holds) {
        c = &col;
        break;
      }
    }
    // Pairs are numbered from 1 and calendar.pairs from 0, so pair p is entry p-1. The range check
    // keeps the pair of 0, used when no column was found, and any pair past the end from indexing
    // it.
    const std::int64_t pair = c != nullptr ? c->taken.pair : 0;
    const bool unlisted = pair >= 1 && pair <= static_cast<std::int64_t>(a_.calendar.pairs.size()) &&
                          a_.calendar.pairs[static_cast<std::size_t>(pair - 1)].placed == Placed::kUnlisted;
    // The unlisted-period sentence is used when that pair's period is unlisted, or when the
    // calendar gave no reason of its own; otherwise the calendar's reason is printed.
    if (unlisted || a_.calendar.cannot_tell.empty()) {
      out.print("pair %" PRId64 " is in stress period %d, which the discretization file does not list (it"
                " lists %d).\n", pair, c != nullptr ? c->taken.period : 0, g_->nper);
    } else {
      out.print("%s.\n", a_.calendar.cannot_tell.c_str());
    }
  }
  // taken_pair(0, 1) is the first pair varnel takes, and taken_pair(answer_years - 1, kMonths) is
  // the last one of the last year.
  out.print("  What the file shows: pairs %" PRId64 " to %" PRId64 ", the third of every month group,"
            " have KSTP 3, layer %d, and the grid's cells. If pair %" PRId64 " is the last time step of"
            " January of the model's first year and every month is one stress period of 3 time steps,"
            " answer that year as the first, and a last year at most %" PRId64 " after it.\n",
            taken_pair(0, 1), taken_pair(a_.answer_years - 1, kMonths), a_.layer, taken_pair(0, 1),
            a_.answer_years - 1);
  print_limits(out);
  print_remarks(out);
  print_not_known(out);
  print_report(out);
}

void Text::print_report_verdict(Output& out) const {
  // The four report cases are tried in order: the grid's table fails the size check, then no whole
  // year is read, then no answer year passes the size check, then the file is damaged after some
  // whole years.
  if (a_.sizes.grid_fails) {
    out.print("Verdict 2: varnel ends with a report, whatever years it is given: its table of one array"
              " of the grid (%" PRId64 " columns, %" PRId64 " rows) fails its size check.\n",
              a_.grid.columns, a_.grid.rows);
    // Without a grid the size-checked grid is the one pair 1's header gives.
    if (g_ == nullptr) out.put("  The grid is the one pair 1's header names; varnel takes its grid from the discretization file.\n");
    out.put("  Every answer ends with this report from varnel, before the heads file is asked for:\n" +
            recio::check_report(kSizeCheckMessage));
    return;
  }
  // When the stop lies within the leading pairs and the survey read through, the report comes
  // whatever years are asked for; otherwise it comes for one year or more.
  if (a_.whole_years == 0) {
    out.put(survey_.stop.pair <= kLeadingPairs && !survey_.stopped
                ? "Verdict 2: varnel ends with a report, whatever years it is given.\n"
                : "Verdict 2: varnel ends with a report for every answer of one year or more.\n");
    // name_the_file prints a sentence only when it recognizes what kind of file this is; if it
    // does not, the line below compares the pair count with one year's worth.
    if (!name_the_file(out)) {
      out.print("  The file holds %" PRId64 " whole record pair%s; one year takes %" PRId64 ".\n",
                survey_.pairs, plural(survey_.pairs), pairs_read(1));
    }
    print_not_known(out);
    print_report(out);
    print_extract(out);
    return;
  }
  if (a_.answer_years == 0) {
    out.print("Verdict 2: varnel ends with a report for every answer of one year or more: its table of"
              " the captured heads of %" PRId64 " cells fails its size check even for one year.\n",
              a_.sizes.cells);
    out.put("  An answer of one year or more ends with this report from varnel:\n" +
            recio::check_report(kSizeCheckMessage));
    return;
  }
  // whole_years years read through before the damage at the stop pair, so only longer answers meet
  // the report.
  out.print("Verdict 2: the file is damaged at pair %" PRId64 "; varnel ends with a report for an answer of"
            " more than %" PRId64 " year%s.\n", survey_.stop.pair, a_.whole_years, plural(a_.whole_years));
  print_report(out);
  // print_extract runs once in every branch: inside the branch for wrong columns, or in the last
  // line when no column is wrong.
  if (a_.wrong == 0 && a_.unknown == 0) {
    print_answer(out);
    print_first_year(out);
  } else if (a_.wrong > 0) {
    out.print("  Within the years that read through, %" PRId64 " of the %" PRId64 " columns hold another month"
              " than their label says, or another layer, other cells, or NaN.\n", a_.wrong,
              static_cast<std::int64_t>(a_.columns.size()));
    print_advice(out);
    out.put("  Evidence:\n");
    print_column_faults(out);
    print_extract(out);
  } else {
    out.put("  Within the years that read through, which month each column holds cannot be known: the"
            " date words do not tell it.\n");
  }
  if (a_.wrong == 0) print_extract(out);
}

// ---------------------------------------------------------------- parts

void Text::print_answer(Output& out) const {
  // With first year 2001 and n = 3 this prints "first year 2001, last year 2003 or earlier".
  // Without a known year it falls back to the stress period of the first taken pair.
  const int64_t n = a_.answer_years;
  if (a_.first_year) {
    if (n == 1) {
      out.print("  Answer: first year %d, last year %d.\n", *a_.first_year, *a_.first_year);
    } else {
      out.print("  Answer: first year %d, last year %" PRId64 " or earlier.\n", *a_.first_year,
                *a_.first_year + n - 1);
    }
  } else {
    out.print("  Answer: first year the calendar year of pair %" PRId64 "'s stress period, last year at"
              " most %" PRId64 " after it.\n", taken_pair(0, 1), n - 1);
  }
}

void Text::print_first_year(Output& out) const {
  // Nothing is printed unless a first year is known and at least one column exists. The first
  // column's stress period date is the one that gives the year.
  if (!a_.first_year || a_.columns.empty()) return;
  const Taken& t = a_.columns.front().taken;
  out.print("  The first year is the year of the date word %s of stress period %d, the stress period of"
            " pair %" PRId64 ", which varnel takes for January of the first year.\n",
            quoted(g_->date(t.period)).c_str(), t.period, t.pair);
}

void Text::print_taken_pairs(Output& out) const {
  // Lists the range of taken pairs, from taken_pair(0, 1) to the last month of the last answer
  // year, with the layer and grid size that every pair must match.
  out.print("  Pairs %" PRId64 " to %" PRId64 " by threes, the ones varnel takes, are each time step 3 of"
            " the stress period dated its column's year and month, layer %d, with the grid's %" PRId64
            " cells (%" PRId64 " columns, %" PRId64 " rows).\n",
            taken_pair(0, 1), taken_pair(a_.answer_years - 1, kMonths), a_.layer, a_.sizes.cells,
            a_.grid.columns, a_.grid.rows);
  // More than one pair per time step means several layers are saved, and the table keeps only
  // a_.layer.
  if (a_.shape.step_pairs > 1) {
    out.print("  The file saves %" PRId64 " layers a time step; the table holds layer %d alone.\n",
              a_.shape.step_pairs, a_.layer);
  }
}

void Text::print_limits(Output& out) const {
  // When the table's width caps the years, the last year is at most kTableYears - 1 after the
  // first.
  if (a_.limited_by_table) {
    out.print("  The file holds %" PRId64 " whole years, and a table line holds %" PRId64 ", so the last year"
              " is at most %" PRId64 " years after the first. For the later years use varnel-extract, which"
              " has no such limit", a_.whole_years, kTableYears, kTableYears - 1);
    // A ready-made extract command is offered only when the first year is known and the calendar
    // raised no doubt. It covers the years past the table: first year plus kTableYears through
    // first year plus whole_years minus 1.
    if (a_.first_year && a_.calendar.cannot_tell.empty()) {
      const std::string years = format("--month 7 --years %" PRId64 "-%" PRId64, *a_.first_year + kTableYears,
                                       *a_.first_year + a_.whole_years - 1);
      out.print(" (%s)", extract_command(s_.heads_path, s_.dis_path, years).c_str());
    }
    // This finishes the sentence whether or not the command was inserted.
    out.put(", or a heads file that begins with them (see varnel-info(1), EXAMPLES).\n");
  }
  if (a_.limited_by_size) {
    out.print("  varnel's table of captured heads (%" PRId64 " cells a year, 4 bytes each) passes its size"
              " check for at most %" PRId64 " year%s, fewer than the file holds.\n", a_.sizes.cells,
              a_.sizes.most_years, plural(a_.sizes.most_years));
  }
  // A stop caused by an oversized claimed record takes precedence over the plain stop after the
  // table's years of pairs.
  if (survey_.stopped_claim) {
    const Stop& at = *survey_.stopped_claim;
    out.print("  The heads file is a stream: varnel-info stopped at pair %" PRId64 ", whose %s record at byte"
              " %" PRId64 " claims %" PRId64 " bytes, more than the pairs of %" PRId64 " years of this grid"
              " take; what follows was not read.\n", at.pair, at.in_array ? "array" : "header", at.offset,
              at.claimed, kTableYears);
  } else if (survey_.stopped) {
    out.print("  The heads file is a stream: varnel-info read it no further than pair %" PRId64 ", the"
              " pairs of %" PRId64 " years, which is all any answer reads; what follows was not read.\n",
              survey_.pairs, kTableYears);
  }
}

// What in the model differs from the layout varnel reads, and what to change.
bool Text::print_advice(Output& out) const {
  // Collects a line for each way the model's layout differs from what varnel reads. It prints them
  // under one heading only when there is at least one, and returns whether it printed anything,
  // which print_misread uses to pick its next lead-in.
  const Shape& sh = a_.shape;
  std::vector<std::string> lines;
  // Whether the first period is steady is known only when a grid is present and that period's flag
  // is non-empty.
  const bool steady_known = g_ != nullptr && !g_->flag(sh.first_kper).empty();
  const bool steady = steady_known && g_->steady(sh.first_kper);
  const int64_t layers = sh.step_pairs;
  if (steady_known && !steady) {
    lines.push_back(format("the model has no steady first stress period (stress period %d is transient,"
                           " dated %s); varnel passes over the first 3 pairs as the steady period, and"
                           " takes the month group after them as January: begin the model with a steady"
                           " stress period of 3 time steps",
                           sh.first_kper, quoted(g_->date(sh.first_kper)).c_str()));
  } else if (sh.leading_pairs != kLeadingPairs && sh.leading_pairs > 0 && (layers <= 1 || sh.leading_steps != kLeadingPairs)) {
    lines.push_back(format("the steady first period has %d time step%s saved (%" PRId64 " pair%s); varnel"
                           " passes over 3 pairs as the steady period: give it 3 time steps, saved each",
                           sh.leading_steps, plural(sh.leading_steps), sh.leading_pairs, plural(sh.leading_pairs)));
  }
  if (layers > 1) {
    lines.push_back(format("%" PRId64 " layers are saved at each time step (layers %d to %d); varnel takes"
                           " one pair a time step: save one layer",
                           layers, sh.first_layer, sh.last_layer));
  }
  if (sh.month_pairs > 0) {
    const std::optional<std::int32_t> steps = g_ != nullptr ? g_->steps_of(sh.month_kper) : std::nullopt;
    // One saved step per month, while the period has more than one step or the saved KSTP is above
    // 1, means heads are saved only at the last step. Any other count that differs from
    // kPairsPerMonth gets the general line.
    if (sh.month_steps == 1 && ((steps && *steps > 1) || sh.month_last_kstp > 1)) {
      lines.push_back(format("heads are saved only at the last time step of each stress period (time step"
                             " %d); varnel takes the third of 3 pairs a month, with KSTP 3: save heads at"
                             " every time step, with 3 time steps a month",
                             sh.month_last_kstp));
    } else if (sh.month_steps != kPairsPerMonth) {
      lines.push_back(format("the months have %d time step%s saved; varnel takes every month to be time"
                             " steps 1, 2 and 3 of one stress period: give every month 3 time steps",
                             sh.month_steps, plural(sh.month_steps)));
    }
    if (g_ != nullptr) {
      // The first monthly stress period: the second, after a steady one.
      const std::int32_t first_month = steady_known && !steady ? sh.first_kper : sh.month_kper;
      // Only a known start month other than January gets this line; an unknown month says nothing.
      if (const auto start = a_.calendar.period_month(first_month); start && start->month != 1) {
        lines.push_back(format("the months start in %s (stress period %d, dated %s); varnel takes the"
                               " first month group after the 3 leading pairs as January: start the"
                               " monthly stress periods in January",
                               kMonthNames[start->month - 1], first_month,
                               quoted(g_->date(first_month)).c_str()));
      }
      const auto a = a_.calendar.period_month(sh.month_kper);
      const auto b = a_.calendar.period_month(sh.month_kper + 1);
      // Months are compared as year*12 + month. December 2001 is 24024, and January 2002 is 24025,
      // which equals 24024 + 1, so those two periods pass; a two-month gap does not.
      if (a && b && !(b->year * 12 + b->month == a->year * 12 + a->month + 1)) {
        lines.push_back(format("the stress periods are not one a calendar month (stress period %d is"
                               " dated %s, stress period %d %s); varnel takes one stress period a month",
                               sh.month_kper, quoted(g_->date(sh.month_kper)).c_str(), sh.month_kper + 1,
                               quoted(g_->date(sh.month_kper + 1)).c_str()));
      }
    }
  }
  if (lines.empty()) return false;
  out.put("  What the model does otherwise than varnel reads, and what to change:\n");
  for (const std::string& line : lines) out.print("  - %s.\n", line.c_str());
  return true;
}

void Text::print_extract(Output& out) const {
  // Nothing is printed without an extract result. When varnel-extract also fails, its failure text
  // is given and no command is offered.
  if (!a_.extract) return;
  if (!a_.extract->reads) {
    out.print("  varnel-extract, which finds each month by the stress periods' date words and KPER, cannot read"
              " the file as it is either: %s.\n", a_.extract->failure.c_str());
    return;
  }
  // The layer option is added only when varnel-extract found a layer to name.
  const std::string command = extract_command(
      s_.heads_path, s_.dis_path,
      a_.extract->layer ? format("--month 7 --layer %d", *a_.extract->layer) : "--month 7");
  out.print("  To read the file as it is, use varnel-extract, which finds each month by the stress"
            " periods' date words and KPER (the month you want in place of 7, or all)");
  if (a_.extract->layer) out.put(" and the layer by the header's layer field");
  out.print(":\n    %s\n", command.c_str());
}

// The evidence: the first column of each kind of fault, with its pair.
void Text::print_column_faults(Output& out) const {
  // One flag per Fault value, indexed by the enum's underlying value, so only the first column of
  // each kind is listed; every Fault value must stay below 8.
  bool shown[8] = {};
  for (const Column& c : a_.columns) {
    const auto kind = static_cast<std::size_t>(c.fault);
    // kNone and kUnknownDate are not faults to list as evidence.
    if (c.fault == Fault::kNone || c.fault == Fault::kUnknownDate || shown[kind]) continue;
    shown[kind] = true;
    out.print("  - the column labelled %s holds %s: %s.\n", column_label(c).c_str(), holds(c).c_str(),
              pair_evidence(c.taken).c_str());
  }
}

void Text::print_columns(Output& out) const {
  // Shows every column of one year, the year of the shown column, so the wrong one can be seen
  // among its neighbours.
  const Column* c = shown_column();
  if (c == nullptr) return;
  const int64_t year = c->year_index;
  out.print("  What varnel puts in the columns of year %" PRId64, year + 1);
  if (a_.first_year) out.print(" (%" PRId64 ")", *a_.first_year + year);
  out.put(", by month:\n    month   pair   KSTP   KPER  layer  date      column\n");
  for (const Column& col : a_.columns) {
    if (col.year_index != year) continue;
    const PairHeader& h = col.taken.header;
    const std::string date = date_of(col.taken.period);
    std::string column;
    // Right columns, uncaptured ones and unknown ones get short table text; every other fault uses
    // the same phrase as holds.
    switch (col.fault) {
      case Fault::kNone: column = "its month"; break;
      case Fault::kNotCaptured: column = format("NaN (KSTP %d, not 3)", h.kstp); break;
      case Fault::kUnknownDate: column = "not known"; break;
      default: column = holds(col); break;
    }
    // The field widths line up under the heading printed above.
    out.print("    %5d %6" PRId64 " %6d %6d %6d  %-8s  %s\n", col.month, col.taken.pair, h.kstp, h.kper,
              h.layer(), date.c_str(), column.c_str());
  }
}

void Text::print_reach(Output& out) const {
  // Which answers end with status 0, phrased by calendar year when the first year is known and by
  // count otherwise.
  const int64_t n = a_.answer_years;
  if (a_.first_year) {
    if (n == 1) {
      out.print("  An answer of %d alone runs to its end with status 0", *a_.first_year);
    } else {
      out.print("  An answer from %d to %" PRId64 " or earlier runs to its end with status 0", *a_.first_year,
                *a_.first_year + n - 1);
    }
  } else {
    out.print("  An answer of up to %" PRId64 " year%s runs to its end with status 0", n, plural(n));
  }
  // sound_years is how many leading years have only right columns. First year 2001 with
  // sound_years 2 gives "ends by 2002"; 0 means no answer has all its columns right.
  const int64_t sound = a_.sound_years;
  if (sound == 0) {
    out.put("; no answer gives columns that all hold their labelled months.\n");
  } else if (a_.first_year) {
    out.print("; only an answer that ends by %" PRId64 " gives columns that all hold their labelled"
              " months.\n", *a_.first_year + sound - 1);
  } else {
    out.print("; only an answer of at most %" PRId64 " year%s gives columns that all hold their labelled"
              " months.\n", sound, plural(sound));
  }
}

void Text::print_remarks(Output& out) const {
  // Remarks on pairs past those that an answer of answer_years reads, at least one year's worth,
  // are left out, because no answer reaches them.
  const int64_t read = pairs_read(std::max<int64_t>(a_.answer_years, 1));
  const auto& remarks = a_.remarks;
  const int64_t grid_columns = a_.grid.columns;
  const int64_t grid_rows = a_.grid.rows;
  const int64_t grid_bytes = a_.grid.bytes;
  bool first = true;
  // Returns the remark only if it was found within that reach. The heading is printed just before
  // the first remark shown, using `first`, which is captured by reference.
  const auto remark = [&](Remark kind) -> const RemarkAt* {
    const auto& r = remarks[static_cast<std::size_t>(kind)];
    if (!r || r->pair > read) return nullptr;
    if (first) out.put("  Remarks, which make no column wrong:\n");
    first = false;
    return &*r;
  };
  if (const RemarkAt* r = remark(Remark::kHeaderLength)) {
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): its header record holds %" PRId64 " bytes, not 52;"
              " varnel reads the first 52 and passes over the rest.\n", r->pair, r->offset, r->header_bytes);
  }
  if (const RemarkAt* r = remark(Remark::kArrayLonger)) {
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): its array record holds %" PRId64 " bytes, where an"
              " array of the grid holds %" PRId64 "; varnel reads the first %" PRId64 " and passes over the"
              " rest.\n", r->pair, r->offset, r->array_bytes, grid_bytes, grid_bytes);
  }
  if (const RemarkAt* r = remark(Remark::kHeaderGrid)) {
    // Swapped means the header's columns equal the grid's rows and the reverse, for example a
    // header with 50 columns and 40 rows against a grid of 40 columns and 50 rows.
    const bool swapped = r->header.columns() == grid_rows && r->header.rows() == grid_columns;
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): its header names %d columns and %d rows, where %s"
              " %" PRId64 " columns and %" PRId64 " rows; varnel takes the first heads of each array as its"
              " grid's%s.\n", r->pair, r->offset, r->header.columns(), r->header.rows(),
              g_ != nullptr ? "the discretization file's grid has" : "pair 1's header names", grid_columns,
              grid_rows,
              swapped ? ". Rows and columns look swapped in the discretization file: the months are right,"
                        " but each table line's row, column and cell number are not the model's"
                      : "");
  }
  if (const RemarkAt* r = remark(Remark::kPeriodsRestart)) {
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): its stress period %d follows stress period %d: the"
              " stress period numbers start again (runs joined end to end?), and varnel-info counts each"
              " change of KPER from there as the next stress period of the discretization file; varnel"
              " does not look at KPER.\n",
              r->pair, r->offset, r->header.kper, r->previous_kper);
  }
  // In a file whose columns are wrong, time steps out of varnel's count are
  // the advice's business.
  if (const RemarkAt* r = a_.verdict == kVerdictFits || a_.verdict == kVerdictUnknown ? remark(Remark::kStepOrder)
                                                                                   : nullptr) {
    // The position within the month group is (pair - kLeadingPairs - 1) % kPairsPerMonth + 1. With
    // 3 leading pairs and 3 per month, as the texts say, pair 4 gives 1, pair 6 gives 3 and pair 7
    // gives 1 again.
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): KSTP %d where varnel counts pair %" PRId64 " of its"
              " month group; varnel does not take this pair.\n", r->pair, r->offset, r->header.kstp,
              (r->pair - kLeadingPairs - 1) % kPairsPerMonth + 1);
  }
  if (const RemarkAt* r = remark(Remark::kText)) {
    std::string text;
    // Unprintable header bytes are shown as '?' so the message stays readable text.
    for (const char c : r->header.text) text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    out.print("  - pair %" PRId64 " (byte %" PRId64 "): its header's text is \"%s\", not HEAD: the columns"
              " hold what its arrays hold.\n", r->pair, r->offset, text.c_str());
  }
}

void Text::print_not_known(Output& out) const {
  // With a grid there is nothing unknown to mention. With no pairs there is no header to take a
  // grid from.
  if (g_ != nullptr) return;
  if (survey_.pairs == 0) {
    out.put("  Without the discretization file, varnel's grid, and which years the pairs belong to, cannot"
            " be known.\n");
    return;
  }
  out.print("  Without the discretization file, varnel-info takes the grid that pair 1's header names"
            " (%d columns, %d rows); whether it is varnel's grid, and which years the pairs belong"
            " to, cannot be known.\n", a_.first.columns(), a_.first.rows());
}

void Text::print_report(Output& out) const {
  // A survey that stopped early did not read to a failure, so there is no stop to describe.
  if (survey_.stopped) return;
  // The table's year limit takes precedence, unless the file is also damaged.
  if (a_.limited_by_table && !a_.damaged) {
    out.print("  An answer of more than %" PRId64 " years ends at the table's first cell line with varnel's"
              " report at line 183 (a table line holds %" PRId64 " years; see varnel(1)).\n", kTableYears,
              kTableYears);
    return;
  }
  // The report verdict prints its own size-check report, so it is not repeated here.
  if (a_.limited_by_size && a_.verdict != kVerdictReport) {
    out.print("  An answer of more than %" PRId64 " year%s ends with this report from varnel, before the"
              " heads file is opened:\n", a_.sizes.most_years, plural(a_.sizes.most_years));
    out.put(recio::check_report(kSizeCheckMessage));
    return;
  }
  const Stop& stop = survey_.stop;
  const int64_t years = a_.whole_years;
  const char* record = stop.in_array ? "array" : "header";
  out.print("  Pair %" PRId64 ", %s record at byte %" PRId64 ": ", stop.pair, record, stop.offset);
  // A stop offset past the file's size means the previous record claimed more than the file holds.
  if (survey_.size && stop.offset > *survey_.size) {
    out.print("past the file's end at byte %" PRId64 ", where the record before claims more bytes"
              " than the file holds; ", *survey_.size);
  }
  switch (stop.status.error) {
    case recio::WalkError::kEndOfFile:
      // End of file with the offset still inside the file means the record's claimed length runs
      // past the end; otherwise the file simply ends before the record.
      if (survey_.size && stop.offset < *survey_.size) {
        out.print("the record claims %" PRId64 " bytes, which run past the file's end at byte %" PRId64
                  "; the next read meets the end.\n", stop.claimed, *survey_.size);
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
                : g_ != nullptr ? "an array of the grid" : "an array of the grid pair 1's header names");
      break;
    case recio::WalkError::kNone:
    case recio::WalkError::kOs:
      out.print("a read failed: %s.\n", std::strerror(stop.status.os_error));
      break;
  }
  // The lead-in depends on where the stop lies. Within the leading pairs every answer meets it;
  // with no whole year, every answer of a year or more does; otherwise, with first year 2001 and 2
  // whole years, answers ending in 2003 or later do.
  if (stop.pair <= kLeadingPairs) {
    out.put("  Every answer ends with this report from varnel:\n");
  } else if (years == 0) {
    out.put("  Every answer of one year or more ends with this report from varnel:\n");
  } else if (a_.first_year) {
    out.print("  An answer whose last year is %" PRId64 " or later ends with this report from varnel:\n",
              *a_.first_year + years);
  } else {
    out.print("  An answer of more than %" PRId64 " year%s ends with this report from varnel:\n", years,
              plural(years));
  }
  // The report is the one varnel gives at its statement reading that pair's header or array record
  // from the heads unit.
  out.put(recio::walk_report(stop.status,
                             recio::StatementContext{kHeadsUnit, at(varnel_line(stop.pair, stop.in_array))},
                             s_.heads_path));
}

bool Text::name_the_file(Output& out) const {
  // Used only when not one whole pair was read. It tries, in order, an empty file, a 44-byte first
  // header, text, and an impossible first length, and returns true as soon as one of them explains
  // the file.
  if (survey_.pairs > 0) return false;
  const Stop& stop = survey_.stop;
  if (survey_.size && *survey_.size == 0) {
    out.put("  The file is empty. varnel makes an empty heads file when the name it is given names"
            " no file, so a misspelled name leaves one behind.\n");
    return true;
  }
  // A first header record of 44 bytes rather than 52 is taken as single precision.
  if (!stop.in_array && stop.status.error == recio::WalkError::kShortRecord && stop.claimed == 44) {
    out.put("  Its first record holds 44 bytes: the header of a heads file saved in single precision"
            " (4-byte times and heads). varnel reads double precision: 52-byte headers, 8 bytes a"
            " head.\n");
    return true;
  }
  const std::string& bytes = s_.first_bytes;
  // The quoted text stops at the first CR or LF, or at 48 characters. When there is no line end,
  // find_first_of gives npos and the limit is 48.
  const std::size_t line = std::min(bytes.find_first_of("\r\n"), std::size_t{48});
  // The file counts as text only with at least 4 bytes that are all printable or whitespace.
  const bool text = bytes.size() >= 4 && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                      const auto u = static_cast<unsigned char>(c);
                      return std::isprint(u) || std::isspace(u);
                    });
  if (text) {
    // The length is also capped by the bytes held, since 48 can exceed a short sample.
    out.print("  It begins with text, \"%.*s\": it is a text file, not a binary record file.\n",
              static_cast<int>(std::min(line, bytes.size())), bytes.data());
    return true;
  }
  if (bytes.size() >= 4 && survey_.size) {
    std::int32_t marker = 0;
    // The first four bytes are read as a length in the host's byte order. A negative length, or
    // one larger than the file, cannot start a record file.
    std::memcpy(&marker, bytes.data(), sizeof marker);
    if (marker < 0 || marker > *survey_.size) {
      out.print("  Its first four bytes, read as a record length, say %d: no first record of a file of"
                " %" PRId64 " bytes has that length, so it is not a binary record file.\n",
                marker, *survey_.size);
      return true;
    }
  }
  return false;
}

}  // namespace

// Entry point: builds the text for one assessment and prints it at once.
void print_verdict(Output& out, const Assessment& assessment) {
  Text(assessment).print(out);
}

// Used by callers that already hold the reason and varnel's report text, when every answer ends in
// a report.
void print_every_answer_ends(Output& out, const std::string& why, const std::string& report) {
  out.put("Verdict 2: varnel ends with a report, whatever years it is given: " + why + ".\n");
  out.put("  Every answer ends with this report from varnel:\n" + report);
}

namespace {

// The items that varnel's statement at location `statement` reads.
std::string statement_items(int statement, std::int32_t period) {
  // Maps the location of a varnel statement that reads the discretization file to the items it
  // reads. Any other location gives an empty string.
  switch (statement) {
    case 94: return "the grid line: nlay, nrows, ncols, nper, itmuni, lenuni (items 1 to 6)";
    case 110: return "one real (item 1)";
    case 111:
    case 112: return "a word and a real (items 1 and 2)";
    case 113:
    case 114: return "a line passed over";
    case 116:
      // period is counted from 0 here, so one is added to print the stress period number.
      return "the line of stress period " + std::to_string(period + 1) +
             ": its length, time steps, multiplier, SS or TR and date word YYYYMMDD (items 1 to 5)";
    default: return "";
  }
}

}  // namespace

// Statement 90 means the file could not be opened, and 0 means the per-period tables failed the
// size check. Any other value is named as a statement together with the items it reads.
void print_dis_report_verdict(Output& out, const std::string& path, int statement, std::int32_t period,
                              std::int32_t nper, std::int64_t file_line) {
  out.put("Verdict 2: varnel ends with a report while it reads the discretization file, whatever years"
          " it is given.\n");
  if (statement == 90) {
    out.print("  varnel cannot open %s; its report is on standard error.\n", path.c_str());
  } else if (statement == 0) {
    out.print("  The tables of %d stress periods fail varnel's size check (it makes one of 8 bytes a"
              " stress period); its report is on standard error.\n", nper);
  } else {
    out.print("  The statement that ends it (varnel's line %d) reads %s", statement,
              statement_items(statement, period).c_str());
    // The file's line is given only when positive, that is, when it is known.
    if (file_line > 0) out.print(", from line %" PRId64 " of %s on", file_line, path.c_str());
    out.put("; varnel's report, on standard error, names the item by its number.\n");
  }
}

}  // namespace varnel::info
