// app/extract/wells.cc: the wells file's scanner and checks.
#include "app/extract/wells.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

namespace varnel::extract {
namespace {

// ---- the scanner -----------------------------------------------------------

enum class Cls : std::uint8_t { kOther, kComma, kQuote, kCr, kLf, kEnd };
// kDone and kBad have no row in kNext; scan leaves its loop as soon as either is reached, so
// neither is ever used as an index.
enum class St : std::uint8_t { kField, kBare, kQuoted, kQuote, kAfterCr, kDone, kBad };
enum class Act : std::uint8_t { kNone, kTake, kEndField, kEndRecord };
using enum St;
using enum Act;
struct Step {
  St next;
  Act act;
};
// Built at compile time as a 256-entry table indexed by a byte read as unsigned char; only comma,
// double quote, CR and LF get classes of their own, and kEnd is never stored here but stands for
// the position just past the text.
constexpr auto kClassOf = [] {
  std::array<Cls, 256> t{};  // every byte not listed is kOther
  t[','] = Cls::kComma;
  t['"'] = Cls::kQuote;
  t['\r'] = Cls::kCr;
  t['\n'] = Cls::kLf;
  return t;
}();
// Rows: the current state (kField: a field begins; kQuote: a quote inside
// quotes, which ends them or doubles; kAfterCr: a field begins, and an LF
// here ends nothing more). Columns: the class of the next byte.
// clang-format off
constexpr Step kNext[5][6] = {
  //             other              comma                quote             cr                      lf                    end
  /* kField   */ {{kBare, kTake},   {kField, kEndField}, {kQuoted, kNone}, {kAfterCr, kEndRecord}, {kField, kEndRecord}, {kDone, kEndRecord}},
  /* kBare    */ {{kBare, kTake},   {kField, kEndField}, {kBad, kNone},    {kAfterCr, kEndRecord}, {kField, kEndRecord}, {kDone, kEndRecord}},
  /* kQuoted  */ {{kQuoted, kTake}, {kQuoted, kTake},    {kQuote, kNone},  {kQuoted, kTake},       {kQuoted, kTake},     {kBad, kNone}},
  /* kQuote   */ {{kBad, kNone},    {kField, kEndField}, {kQuoted, kTake}, {kAfterCr, kEndRecord}, {kField, kEndRecord}, {kDone, kEndRecord}},
  /* kAfterCr */ {{kBare, kTake},   {kField, kEndField}, {kQuoted, kNone}, {kAfterCr, kEndRecord}, {kField, kNone},      {kDone, kNone}},
};
// clang-format on

struct Record {
  std::int64_t line = 0;  // of its first byte
  std::vector<std::string> fields;
};

// On success error is empty and records holds every record in order; on failure records holds
// those finished so far, error the reason and line the line it stands on.
struct Scanned {
  std::vector<Record> records;  // records of one empty field (blank lines) left out
  std::string error;
  std::int64_t line = 0;
};

// Driven by kNext, one byte at a time; for a,"b""c" then CR LF: 'a' is taken in kBare, the comma
// ends the field, the quote opens kQuoted, b is taken, two quotes give one taken quote via kQuote,
// c is taken, the closing quote goes to kQuote, CR ends the record {"a", "b\"c"}, the LF after it
// does nothing, and the end closes a lone empty field that is dropped.
Scanned scan(std::string_view text) {
  // A leading UTF-8 byte-order mark is dropped first, so it never becomes part of the first header
  // name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Scanned out;
  St state = kField;
  std::int64_t line = 1;
  Record record;
  std::string field;
  bool record_begun = false;
  // The loop runs one step past the last byte, with class kEnd, so the final record is closed even
  // when the text does not end in a line break.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The cast to unsigned char keeps bytes from 0x80 up at table indexes 128 to 255 rather than
    // negative ones.
    const Cls cls = i < text.size() ? kClassOf[static_cast<unsigned char>(text[i])] : Cls::kEnd;
    if (!record_begun) {
      record.line = line;
      record_begun = true;
    }
    const Step step = kNext[static_cast<int>(state)][static_cast<int>(cls)];
    switch (step.act) {
      case kNone: break;
      // Only reached for i below text.size(), since no entry in the end column takes a byte.
      case kTake: field.push_back(text[i]); break;
      case kEndField:
        record.fields.push_back(std::move(field));
        field.clear();
        break;
      case kEndRecord:
        record.fields.push_back(std::move(field));
        field.clear();
        // A record holding a single empty field is a blank line (or a lone "") and is dropped,
        // while "," has two empty fields and is kept; fields is never empty here, as the push
        // above always adds one.
        if (record.fields.size() > 1 || !record.fields[0].empty()) out.records.push_back(std::move(record));
        record = Record{};
        record_begun = false;
        break;
    }
    // A line ends at an LF, and at a CR that no LF follows.
    if (cls == Cls::kLf || (cls == Cls::kCr && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    state = step.next;
    // Three transitions lead here: a quote in a bare field, a byte other than comma, quote or line
    // end right after a closing quote, and the end of the text inside quotes; the last is reported
    // on the line its record began.
    if (state == kBad) {
      out.error = cls == Cls::kEnd ? "a quoted field is not closed before the file ends"
                                   : "a quote inside a field that does not begin with one";
      out.line = cls == Cls::kEnd ? record.line : line;
      return out;
    }
    // kDone comes only from the kEnd column, so this break is the loop's last step anyway.
    if (state == kDone) break;
  }
  return out;
}

// ---- the wells -------------------------------------------------------------

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Only spaces and tabs are trimmed, from both ends; a text of blanks comes back empty.
  return text;
}

// Lowers ASCII letters only; every other byte, UTF-8 sequences included, is kept, so header names
// compare byte for byte apart from letter case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Parses a decimal int32 after trimming blanks and one leading '+', which std::from_chars rejects
// by itself; " +12 " gives 12, while "1.5", "12a" and "3000000000" give none, for leftover
// characters or overflow.
std::optional<std::int32_t> whole_number(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// "1 layer", "3 layers".
std::string count_of(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The order is relied on: index 0 is the name and indexes 1 to 3 line up with the layer, row and
// col pointers in read_wells.
constexpr std::array<std::string_view, 4> kColumns = {"name", "layer", "row", "col"};

}  // namespace

// Scans the text, finds each required column in the header, then turns every later record into a
// Well, stopping at the first failure; each record is checked for field count, empty name,
// numbers, grid and repeated name, in that order.
WellsRead read_wells(std::string_view file, std::string_view text, const Grid& grid) {
  WellsRead out;
  // Every failure goes through here, so a WellsRead with an error never carries wells read before
  // it.
  const auto fail = [&](std::int64_t line, std::string error) {
    out.wells.clear();
    out.error = std::move(error);
    out.line = line;
    return out;
  };
  const Scanned scanned = scan(text);
  if (!scanned.error.empty()) return fail(scanned.line, scanned.error);
  if (scanned.records.empty()) return fail(1, "no header row: it must name the columns name, layer, row and col");

  const Record& header = scanned.records.front();
  // at[c] is the field index of kColumns[c] in every record.
  std::array<std::size_t, kColumns.size()> at{};
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    std::optional<std::size_t> found;
    for (std::size_t f = 0; f < header.fields.size(); ++f) {
      // Names match after trimming and lowering, so " Layer " is the layer column; a second match
      // is an error, not a choice.
      if (lower(trimmed(header.fields[f])) != kColumns[c]) continue;
      if (found) return fail(header.line, "two columns are named " + std::string(kColumns[c]));
      found = f;
    }
    if (!found) {
      return fail(header.line, "the header row names no column " + std::string(kColumns[c]) +
                                   "; it must name name, layer, row and col");
    }
    at[c] = *found;
  }

  // Keys are names exactly as read, so "A" and "a" are different wells.
  std::map<std::string, std::int64_t> lines_of;  // each name's line
  for (std::size_t r = 1; r < scanned.records.size(); ++r) {
    const Record& record = scanned.records[r];
    // Records need fields only up to the rightmost required column: for a header
    // "x,name,col,row,layer", at is {1,4,3,2}, needed is 5 and a four-field record fails; extra
    // fields are ignored.
    const std::size_t needed = *std::max_element(at.begin(), at.end()) + 1;
    if (record.fields.size() < needed) {
      return fail(record.line, std::to_string(record.fields.size()) + " fields; the columns name, layer, row " +
                                   "and col need " + std::to_string(needed));
    }
    Well well;
    // The name is kept as written, blanks included; only the emptiness test below trims it.
    well.name = record.fields[at[0]];
    well.source = std::string(file) + ", line " + std::to_string(record.line);
    if (trimmed(well.name).empty()) return fail(record.line, "a well with no name");
    std::int32_t* const numbers[] = {&well.layer, &well.row, &well.col};
    for (std::size_t c = 1; c < kColumns.size(); ++c) {
      const std::optional<std::int32_t> n = whole_number(record.fields[at[c]]);
      if (!n) {
        return fail(record.line, "well " + well.name + ": " + std::string(kColumns[c]) + " '" +
                                     record.fields[at[c]] + "' is not a whole number");
      }
      *numbers[c - 1] = *n;
    }
    // The grid is checked before the repeated-name test, so a repeated name that is also off the
    // grid reports the grid.
    if (const std::string outside = outside_grid(well, grid); !outside.empty()) return fail(record.line, outside);
    // try_emplace keeps the line of the first appearance, which the message names.
    const auto [first, fresh] = lines_of.try_emplace(well.name, record.line);
    if (!fresh) {
      return fail(record.line, "well " + well.name + " is named twice (first on line " +
                                   std::to_string(first->second) + ")");
    }
    out.wells.push_back(std::move(well));
  }
  // A header with no records under it is reported on the header's own line.
  if (out.wells.empty()) return fail(header.line, "no well under the header row");
  return out;
}

// No grid check is made here; for 1, 2, 3 the name is "1_2_3" and the source "--cell 1,2,3".
Well cell_well(std::int32_t layer, std::int32_t row, std::int32_t col) {
  Well well;
  well.name = std::to_string(layer) + "_" + std::to_string(row) + "_" + std::to_string(col);
  well.layer = layer;
  well.row = row;
  well.col = col;
  well.source = "--cell " + std::to_string(layer) + "," + std::to_string(row) + "," + std::to_string(col);
  return well;
}

// Bounds run from 1 to the grid size inclusive in each dimension; well W at layer 0, row 2, col 3
// in a grid of 3 layers, 10 rows and 1 column gives "well W (layer 0, row 2, col 3) lies outside
// the grid of 3 layers, 10 rows and 1 column".
std::string outside_grid(const Well& well, const Grid& grid) {
  if (well.layer >= 1 && well.layer <= grid.layers && well.row >= 1 && well.row <= grid.rows && well.col >= 1 &&
      well.col <= grid.cols) {
    return {};
  }
  return "well " + well.name + " (layer " + std::to_string(well.layer) + ", row " + std::to_string(well.row) +
         ", col " + std::to_string(well.col) + ") lies outside the grid of " + count_of(grid.layers, "layer") + ", " +
         count_of(grid.rows, "row") + " and " + count_of(grid.cols, "column");
}

// Only a space at either end forces quotes, not a tab; the text say "hi" becomes "say ""hi""" with
// each quote doubled, and an empty text comes back unquoted.
std::string csv_field(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace varnel::extract
