// app/extract/options.cc: the command line, read into Options.
#include "app/extract/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string_view>

namespace varnel::extract {
namespace {

// A whole decimal integer, sign allowed, nothing else.
std::optional<std::int32_t> integer(std::string_view text) {
  // The whole text must be one number: "12a" fails because parsing stops short of the end. Empty
  // text fails, and so does a value outside the int32 range.
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The same rule as integer, for a double: the whole text must be taken.
std::optional<double> real(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// This always yields at least one part. Empty text gives one empty part, and "1,,2" gives "1", "",
// "2"; the empty parts are then refused by integer or real.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// "N" or "A-B" (A <= B); a leading minus belongs to a number only in "N".
std::optional<std::pair<std::int32_t, std::int32_t>> range(std::string_view text) {
  if (const auto single = integer(text)) return std::pair(*single, *single);
  // The search starts at position 1, so a minus at the front is never taken as the separator.
  const std::size_t dash = text.find('-', 1);
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = integer(text.substr(0, dash));
  const auto last = integer(text.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return std::pair(*first, *last);
}

// "all", or months and ranges of months separated by commas.
std::optional<std::vector<int>> months(std::string_view text) {
  // Ranges are expanded, then sorted and made unique: "8,6-7,6" gives 6, 7, 8. Any part outside 1
  // to 12 refuses the whole list.
  std::vector<int> list;
  if (text == "all") {
    for (int m = 1; m <= 12; ++m) list.push_back(m);
    return list;
  }
  for (const std::string_view part : split(text, ',')) {
    const auto span = range(part);
    if (!span || span->first < 1 || span->second > 12) return std::nullopt;
    for (int m = span->first; m <= span->second; ++m) list.push_back(m);
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// A column's label holds the year in four positions: years beyond these
// would show as asterisks, and two such columns could not be told apart.
constexpr std::int32_t kFirstLabelYear = 0;
constexpr std::int32_t kLastLabelYear = 9999;

// Every option: whether it takes a value, and under which name it counts as
// given, so that -o and --output are one option.
struct Known {
  std::string_view name;
  bool takes_value;
  std::string_view once_as;  // the name by which it counts as given; --dry repeats, its values added
};
// --dry and --cell have an empty once_as, so they may repeat. --output shares "-o", so giving both
// counts as twice.
constexpr Known kKnown[] = {
    {"--help", false, "--help"},    {"--version", false, "--version"},
    {"--csv", false, "--csv"},      {"--allow-missing", false, "--allow-missing"},
    {"--month", true, "--month"},   {"--years", true, "--years"},
    {"--layer", true, "--layer"},   {"--step", true, "--step"},
    {"-o", true, "-o"},             {"--output", true, "-o"},
    {"--dry", true, ""},            {"--precision", true, "--precision"},
    {"--date-word", true, "--date-word"},
    {"--wells", true, "--wells"},   {"--cell", true, ""},
    {"--steady", false, "--steady"},
};

// "L,R,C": three numbers of 1 or more.
std::optional<std::array<std::int32_t, 3>> cell_numbers(std::string_view text) {
  // Exactly three parts are needed: "1,20" and "1,20,35,2" both fail, as does any part below 1.
  const std::vector<std::string_view> parts = split(text, ',');
  if (parts.size() != 3) return std::nullopt;
  std::array<std::int32_t, 3> cell{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto n = integer(parts[i]);
    if (!n || *n < 1) return std::nullopt;
    cell[i] = *n;
  }
  return cell;
}

const Known* known(std::string_view name) {
  for (const Known& k : kKnown) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

}  // namespace

Parsed parse_options(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  std::vector<std::string> positional;
  std::set<std::string_view> given;
  bool options_ended = false;
  // Returns a copy of parsed with the error set; the options read so far stay in it.
  const auto fail = [&](std::string text) {
    parsed.error = std::move(text);
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // A lone "-" is a file name, as is every argument after "--".
    if (options_ended || name == "-" || !name.starts_with('-')) {
      positional.push_back(name);
      continue;
    }
    if (name == "--") {
      options_ended = true;
      continue;
    }
    std::optional<std::string> value;
    // Only long options take "=value": "-o=x" is looked up whole and is refused as unknown.
    if (name.starts_with("--") && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
    }
    const Known* option = known(name);
    if (option == nullptr) return fail("unknown option " + name + " (a file whose name begins with - follows --)");
    // An option is counted by its once_as, so --output after -o is refused as given twice.
    if (!option->once_as.empty() && !given.insert(option->once_as).second) {
      return fail("option " + name + " given twice");
    }
    if (!option->takes_value) {
      if (value) return fail("option " + name + " takes no value");
      if (name == "--help") o.help = true;
      if (name == "--version") o.version = true;
      if (name == "--csv") o.csv = true;
      if (name == "--allow-missing") o.allow_missing = true;
      if (name == "--steady") o.steady = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      value = args[++i];
    }
    const std::string& v = *value;
    if (name == "--month") {
      const auto list = months(v);
      if (!list) return fail("--month " + v + ": not a month 1-12, a list such as 1,4,7 or all");
      o.months = *list;
    } else if (name == "--years") {
      const auto span = range(v);
      if (!span) return fail("--years " + v + ": not a year or a range such as 2001-2040");
      if (span->first < kFirstLabelYear || span->second > kLastLabelYear) {
        return fail("--years " + v + ": years 0 to 9999 only, as a column's label holds four digits");
      }
      o.first_year = span->first;
      o.last_year = span->second;
    } else if (name == "--layer") {
      const auto n = integer(v);
      // "all" fails integer, leaving o.layer empty and setting all_layers; a number sets only
      // o.layer.
      if (v != "all" && (!n || *n < 1)) return fail("--layer " + v + ": not a layer number (1 or more) or all");
      o.all_layers = v == "all";
      if (n) o.layer = *n;
    } else if (name == "--step") {
      const auto n = integer(v);
      if (!n || *n < 1) return fail("--step " + v + ": not a time step number (1 or more)");
      o.step = *n;
    } else if (name == "-o" || name == "--output") {
      if (v.empty()) return fail(name + ": an empty file name");
      o.output = v;
    } else if (name == "--dry") {
      for (const std::string_view part : split(v, ',')) {
        const auto d = real(part);
        if (!d) return fail("--dry " + v + ": not a number or a list of numbers");
        o.dry.push_back(*d);
      }
    } else if (name == "--wells") {
      if (v.empty()) return fail("--wells: an empty file name");
      o.wells = v;
    } else if (name == "--cell") {
      const auto cell = cell_numbers(v);
      if (!cell) return fail("--cell " + v + ": not a cell LAYER,ROW,COL such as 1,20,35");
      o.cells.push_back(*cell);
    } else if (name == "--date-word") {
      const auto meaning = date_word_named(v);
      if (!meaning) return fail("--date-word " + v + ": not first-day, last-day or month");
      o.date_word = *meaning;
    } else if (v == "single" || v == "double") {
      o.precision = v == "double" ? Precision::kDouble : Precision::kSingle;
    } else {
      return fail("--precision " + v + ": not single or double");
    }
  }
  // --help and --version need no file names and skip every later check.
  if (o.help || o.version) return parsed;
  if (positional.size() < 2) return fail("name the heads file and the discretization file");
  if (positional.size() > 2) return fail("too many arguments: " + positional[2]);
  o.heads = positional[0];
  o.dis = positional[1];
  // A series refuses --layer and --allow-missing, but still accepts --month, --years and --step.
  if (o.series()) {
    if (o.layer || o.all_layers) return fail("--layer: a series takes each well's layer from the well");
    if (o.allow_missing) return fail("--allow-missing: a series has a row for each time step the file holds");
    return parsed;
  }
  if (o.steady) return fail("--steady: only a series (--wells or --cell) has rows of steady periods");
  if (o.months.empty()) return fail("name the month: --month 7, --month 1,7 or --month all");
  // This check comes after --steady and --month, so those errors are reported first.
  if (!o.dry.empty() && !o.csv) {
    return fail("--dry applies to --csv only: the fixed table writes every value as it is");
  }
  return parsed;
}

}  // namespace varnel::extract
