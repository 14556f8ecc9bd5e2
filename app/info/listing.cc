// app/info/listing.cc: varnel-info's listing of the record pairs, as text or
// as CSV.
#include "app/info/listing.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <string_view>

#include "app/heads/layout.h"

namespace varnel::info {
namespace {

using std::int64_t;

// Formats with %.10g, up to ten significant digits with no trailing zeros, so 1.5 prints as "1.5"
// and 1e20 as "1e+20"; 32 bytes hold any such result.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Takes the text by its data and size rather than as a C string, so a zero byte inside the 16 does
// not cut it short.
std::string_view text_of(const PairInfo& p) { return {p.text.data(), p.text.size()}; }

// The 16 characters as they stand, a byte outside printable ASCII as '?'.
std::string shown_text(std::string_view text) {
  std::string shown;
  // The cast keeps a byte above 0x7F from reaching isprint as a negative value, which isprint does
  // not accept.
  for (const char c : text) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return shown;
}

// A record's length, with its subrecords when it has more than one.
std::string record_length(const RecordInfo& record) {
  std::string text = std::to_string(record.bytes);
  // For example, 80 bytes in 3 pieces give "80/3", and 80 bytes in one piece give just "80".
  if (record.pieces > 1) text += "/" + std::to_string(record.pieces);
  return text;
}

// Gives "" without a grid so the column stays empty. Gives "no" when the grid's array size is
// unknown or the array record is shorter than one grid array, and "yes" otherwise.
const char* holds_grid(const Subject& subject, const PairInfo& pair) {
  if (subject.grid == nullptr) return "";
  return subject.grid->array_bytes && pair.array.bytes >= *subject.grid->array_bytes ? "yes" : "no";
}

std::string_view period_date(const Subject& subject, std::int32_t kper) {
  return subject.grid == nullptr ? std::string_view() : subject.grid->date(kper);
}

// What makes pairs look alike: everything but KSTP, KPER and the times.
std::string shape(const Subject& subject, const PairInfo& p) {
  // Listing::pair compares this string to group consecutive pairs. Pairs that differ only in KSTP,
  // KPER or the times produce the same string and join one run.
  std::string text = "header " + record_length(p.header) + ", array " + record_length(p.array);
  if (subject.grid != nullptr) text += std::string(", grid ") + holds_grid(subject, p);
  text += ", text \"" + shown_text(text_of(p)) + "\", integers " + std::to_string(p.ints[0]) + " " +
          std::to_string(p.ints[1]) + " " + std::to_string(p.ints[2]);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- listing

void Listing::pair(int64_t number, const PairInfo& info) {
  // A pair with the current run's shape extends it. The stored copy in runs_ is updated only when
  // it is that same run, matched by its first pair number. Runs past kShownRuns are counted in
  // run_count_ but not stored.
  std::string s = shape(subject_, info);
  if (run_count_ > 0 && current_.shape == s) {
    current_.last = number;
    if (!runs_.empty() && runs_.back().first == current_.first) runs_.back().last = number;
  } else {
    current_ = Run{number, number, std::move(s)};
    ++run_count_;
    if (all_ || runs_.size() < kShownRuns) runs_.push_back(current_);
  }
  // head_ keeps the first kWholeListing pairs, or every pair with --all. tail_ slides over the
  // last kEndPairs pairs and is not needed with --all.
  if (all_ || head_.size() < kWholeListing) head_.push_back({number, info});
  if (all_) return;
  tail_.push_back({number, info});
  if (tail_.size() > kEndPairs) tail_.pop_front();
}

void Listing::print_pair(Output& out, const Numbered& n) const {
  const PairInfo& p = n.info;
  const std::string text = "\"" + shown_text(text_of(p)) + "\"";
  // Formats into a 512-byte buffer, then cuts it to the length snprintf reports; a negative result
  // leaves the line empty.
  std::string line(512, '\0');
  int length = std::snprintf(line.data(), line.size(),
                             "%7" PRId64 " %6d %6d %13s %13s  %-18s %7d %7d %7d %9s %11s", n.number,
                             p.kstp, p.kper, number(p.time1).c_str(), number(p.time2).c_str(),
                             text.c_str(), p.ints[0], p.ints[1], p.ints[2],
                             record_length(p.header).c_str(), record_length(p.array).c_str());
  line.resize(static_cast<std::size_t>(std::max(length, 0)));
  if (subject_.grid != nullptr) {
    const std::string_view date = period_date(subject_, p.kper);
    line += "  ";
    line += holds_grid(subject_, p);
    // Pads the grid word to four characters to line up under the "grid" heading; "no" gets two
    // blanks and an empty word four.
    line.resize(line.size() + 4 - std::string_view(holds_grid(subject_, p)).size(), ' ');
    line += "  ";
    line += date;
  }
  // Drops the padding left when the date or the whole grid column is empty. On an all-blank line,
  // npos + 1 wraps to 0 and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  out.put(line);
  out.put('\n');
}

void Listing::print(Output& out, const Survey& survey) const {
  out.print("\nHeads file: %s", subject_.heads_path.c_str());
  if (survey.size) out.print(", %" PRId64 " bytes", *survey.size);
  out.put("\n");
  if (subject_.grid != nullptr) {
    const Grid& g = *subject_.grid;
    out.print("Discretization file: %s: layers %d, rows %d, columns %d, stress periods %d;"
              " an array of the grid is %" PRId64 " bytes\n",
              subject_.dis_path->c_str(), g.nlay, g.nrows, g.ncols, g.nper, g.array_bytes.value_or(-1));
  }
  out.print("\nRecord pairs: %" PRId64 "\n", survey.pairs);
  if (survey.pairs > 0) {
    out.print("Runs of pairs that look alike (all but KSTP, KPER and the times): %" PRId64 "\n", run_count_);
    for (const Run& run : runs_) {
      out.print("  pairs %" PRId64 " to %" PRId64 " (%" PRId64 "): %s\n", run.first, run.last,
                run.last - run.first + 1, run.shape.c_str());
    }
    // Runs that were counted but not stored are reported as a number. For example, 15 runs list 12
    // and then "3 more runs".
    if (static_cast<int64_t>(runs_.size()) < run_count_) {
      out.print("  ... %" PRId64 " more runs (--all shows them)\n",
                run_count_ - static_cast<int64_t>(runs_.size()));
    }
    out.print("\n%7s %6s %6s %13s %13s  %-18s %7s %7s %7s %9s %11s", "pair", "KSTP", "KPER", "time 1",
              "time 2", "text", "int 1", "int 2", "int 3", "header", "array");
    if (subject_.grid != nullptr) out.put("  grid  date");
    out.put("\n");
    // A summary prints the first kEndPairs of head_, a gap count and tail_. For example, 100 pairs
    // show pairs 1 to 5, "90 pairs not shown", then 96 to 100.
    const bool whole = all_ || survey.pairs <= static_cast<int64_t>(kWholeListing);
    const std::size_t shown = whole ? head_.size() : kEndPairs;
    for (std::size_t i = 0; i < shown; ++i) print_pair(out, head_[i]);
    if (!whole) {
      out.print("    ... %" PRId64 " pairs not shown (--all shows every pair)\n",
                survey.pairs - static_cast<int64_t>(2 * kEndPairs));
      for (const Numbered& p : tail_) print_pair(out, p);
    }
  }
  if (survey.first_mismatch) {
    const Mismatch& m = *survey.first_mismatch;
    out.print("\nTrailing markers that differ from their leading marker: %" PRId64
              "; the first in pair %" PRId64 ", %s record, at byte %" PRId64
              " (%d, leading %d). varnel does not read them.\n",
              survey.mismatches, m.pair, m.in_array ? "array" : "header", m.offset, m.trailing,
              m.leading);
  }
}

// ---------------------------------------------------------------- CSV

std::string csv_text(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string field = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Only the first byte is checked for a formula sign. For example, "=A1" becomes "\x3DA1"
    // inside quotes, while a later = stays as it is.
    const bool formula = i == 0 && (c == '=' || c == '+' || c == '-' || c == '@');
    if (c == '"') {
      field += "\"\"";
    } else if (c == '\\' || formula || c < 0x20 || c > 0x7E) {
      field += "\\x";
      field += kHex[c >> 4];
      field += kHex[c & 0xF];
    } else {
      field += static_cast<char>(c);
    }
  }
  return field + "\"";
}

CsvListing::CsvListing(const Subject& subject, Output& out) : subject_(subject), out_(out) {
  // The placer exists only with a discretization file; without one, the month column stays empty
  // for every pair.
  if (subject.grid != nullptr) placer_.emplace(subject.grid->periods, subject.date_word);
  out_.put("pair,kstp,kper,time1,time2,text,int1,int2,int3,header_offset,header_bytes,"
           "header_pieces,array_offset,array_bytes,array_pieces,grid,date,role,captured,month\n");
}

void CsvListing::pair(int64_t number, const PairInfo& info) {
  Held held{info, std::nullopt};
  if (placer_) {
    // Every pair, leading ones included, goes through the placer in survey order, so its month
    // placement follows the same sequence the assessment sees.
    const Placement place = placer_->place(pair_key(info));
    if (place.placed == Placed::kMonth) held.month = place.month;
  }
  // The first kLeadingPairs pairs are written at once. Later pairs are held until a whole year of
  // kPairsPerYear is gathered, then written together and numbered from first_held_ one by one.
  if (number <= kLeadingPairs) {
    write(number, held, true);
    return;
  }
  if (held_.empty()) first_held_ = number;
  held_.push_back(held);
  if (held_.size() < static_cast<std::size_t>(kPairsPerYear)) return;
  for (std::size_t i = 0; i < held_.size(); ++i) write(first_held_ + static_cast<int64_t>(i), held_[i], true);
  held_.clear();
}

void CsvListing::finish() {
  // Pairs after the last whole year are written here with the role "rest"; without this call they
  // are never written.
  for (std::size_t i = 0; i < held_.size(); ++i) write(first_held_ + static_cast<int64_t>(i), held_[i], false);
  held_.clear();
}

void CsvListing::write(int64_t pair, const Held& held, bool whole_year) {
  const PairInfo& p = held.info;
  char role[48];
  bool captured = false;
  if (pair <= kLeadingPairs) {
    std::snprintf(role, sizeof role, "lead:%" PRId64, pair);
  } else if (!whole_year) {
    std::snprintf(role, sizeof role, "rest");
  } else {
    // index counts pairs after the leading ones from 0. It gives year index / kPairsPerYear + 1,
    // month within that year, and step within that month, so index 0 is written "1:01:1".
    const int64_t index = pair - kLeadingPairs - 1;
    const int64_t step = index % kPairsPerMonth + 1;
    std::snprintf(role, sizeof role, "%" PRId64 ":%02" PRId64 ":%" PRId64, index / kPairsPerYear + 1,
                  index % kPairsPerYear / kPairsPerMonth + 1, step);
    // Captured only on a month's last step whose KSTP equals kCapturedStep.
    captured = step == kPairsPerMonth && p.kstp == kCapturedStep;
  }
  const std::string_view date = period_date(subject_, p.kper);
  char month[16] = "";
  // The month is written as YYYY-MM, and stays empty when the placer gave no month.
  if (held.month) std::snprintf(month, sizeof month, "%04d-%02d", static_cast<int>(held.month->year), held.month->month);
  out_.print("%" PRId64 ",%d,%d,%s,%s,%s,%d,%d,%d,%" PRId64 ",%" PRId64 ",%d,%" PRId64 ",%" PRId64
             ",%d,%s,%s,%s,%d,%s\n",
             pair, p.kstp, p.kper, number(p.time1).c_str(), number(p.time2).c_str(),
             csv_text(text_of(p)).c_str(), p.ints[0], p.ints[1], p.ints[2], p.header.offset,
             p.header.bytes, p.header.pieces, p.array.offset, p.array.bytes, p.array.pieces,
             holds_grid(subject_, p), date.empty() ? "" : csv_text(date).c_str(), role, captured ? 1 : 0, month);
}

}  // namespace varnel::info
