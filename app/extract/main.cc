// varnel-extract: the heads of chosen months of every year of a heads file,
// found by the stress periods' dates and the headers' KPER, KSTP and layer,
// written as varnel's table or as CSV. Non-interactive; see kUsage.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/extract/extract.h"
#include "app/extract/heads.h"
#include "app/extract/options.h"
#include "app/extract/output_file.h"
#include "app/extract/series.h"
#include "app/extract/table.h"
#include "app/heads/discretization.h"
#include "recio/arguments.h"
#include "recio/connect.h"
#include "recio/record_walk.h"
#include "recio/run.h"
#include "recio/tool_output.h"
#include "recio/work_memory.h"

namespace varnel::extract {
namespace {


// Printed both by --help, ahead of kDescription, and by fail_usage after every refused command
// line.
constexpr char kSynopsis[] =
    "usage: varnel-extract HEADS DIS --month M [--years A-B] [--layer N|all] [--step N]\n"
    "                      [--csv [--dry V[,V...]]] [--precision single|double]\n"
    "                      [--allow-missing] [--date-word first-day|last-day|month]\n"
    "                      [-o TABLE]\n"
    "       varnel-extract HEADS DIS --wells WELLS|--cell L,R,C... [--month M]\n"
    "                      [--years A-B] [--step N] [--steady] [--csv [--dry V[,V...]]]\n"
    "                      [--precision single|double] [-o SERIES]\n"
    "       varnel-extract [OPTIONS] -- HEADS DIS\n"
    "       varnel-extract --help | --version\n";

constexpr char kDescription[] =
    "\n"
    "Writes the heads of month M of every year of the heads file HEADS as\n"
    "varnel's table: a line per cell (cell number, row, column), a column per\n"
    "year. Months are found by the stress periods' date words in the\n"
    "discretization file DIS and the KPER of each record pair, not by position.\n"
    "The two files may be named in either order.\n"
    "\n"
    "  --month M       a month 1-12, a list (1,4,7,10 or 6-8) or all\n"
    "  --years A-B     the years of the columns, 0 to 9999 (default: every year\n"
    "                  whose chosen months the file holds)\n"
    "  --layer N|all   the layer (default: the only layer saved); all adds a\n"
    "                  layer column\n"
    "  --step N        time step N of the month's stress period (default: the\n"
    "                  month's last saved time step); steady periods never count\n"
    "  --csv           comma-separated values, two decimals, dry cells empty\n"
    "  --dry V[,V...]  with --csv: values to leave empty besides those of\n"
    "                  magnitude 1e30 and above; may be given more than once\n"
    "  --precision double\n"
    "                  edit the file's own values, not single-precision ones\n"
    "  --allow-missing a month the file lacks gets a column of no value (NaN,\n"
    "                  or empty in CSV) instead of ending the run\n"
    "  --date-word first-day|last-day|month\n"
    "                  what each stress period's date word means, where the\n"
    "                  file does not tell (see varnel-extract(1))\n"
    "  -o TABLE        the output file (default and -: standard output); a table\n"
    "                  there already is replaced only when the new one is whole\n"
    "  --              the end of the options: a file named -r.hds follows it\n"
    "\n"
    "With --wells or --cell, writes a series in place of the table: CSV of\n"
    "a row per saved time step of the transient stress periods, in file\n"
    "order (date the step ends, KPER, KSTP, total time), a column per well.\n"
    "--month, --years and --step keep the rows they would take as columns.\n"
    "\n"
    "  --wells WELLS   the wells: a CSV file whose header row names name,\n"
    "                  layer, row and col\n"
    "  --cell L,R,C    a well at layer L, row R, column C, named L_R_C (again\n"
    "                  for more)\n"
    "  --steady        the steady stress periods' time steps too\n"
    "\n"
    "Every option but --dry is given once.\n"
    "A short summary of what was taken goes to standard error.\n"
    "Exit status: 0 done; 2 a file cannot be read or written as described;\n"
    "64 the command line cannot be taken; 1 and 3 system and internal failures.\n"
    "See varnel-extract(1).\n";

constexpr char kVersion[] = "varnel-extract " VARNEL_VERSION "\n";

// Zero-pads to two digits: month 7 gives "07" and 12 gives "12". The result is right only for
// values 0 to 99.
std::string two_digits(int month) {
  return std::string(1, static_cast<char>('0' + month / 10)) + static_cast<char>('0' + month % 10);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string list(const std::set<std::int32_t>& values) {
  std::vector<std::string> parts;
  for (const std::int32_t v : values) parts.push_back(std::to_string(v));
  return joined(parts, ", ");
}

std::string month_list(const std::vector<int>& months) {
  std::vector<std::string> parts;
  for (const int m : months) parts.push_back(two_digits(m));
  return joined(parts, ",");
}

// The label of a column, used in the summary's lists of missing and earlier columns: year 2001,
// month 7 gives "2001_07".
std::string column_name(const Month& month) {
  return std::to_string(month.year) + "_" + two_digits(month.month);
}

// "1 pair", "2 pairs".
std::string count_of(std::int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void say(const std::string& text) { std::fprintf(stderr, "varnel-extract: %s\n", text.c_str()); }

// The layers of the table.
std::vector<std::int32_t> choose_layers(const Options& o, const HeadsIndex& index) {
  if (index.layers.empty()) fail_data(o.heads + ": holds no heads of a transient stress period");
  if (o.all_layers) return {index.layers.begin(), index.layers.end()};
  if (o.layer) {
    if (index.layers.count(*o.layer) == 0) {
      fail_data(o.heads + ": holds no heads of layer " + std::to_string(*o.layer) + "; layers found: " +
                list(index.layers));
    }
    return {*o.layer};
  }
  if (index.layers.size() > 1) {
    fail_data(o.heads + ": holds heads of layers " + list(index.layers) +
              ": choose one with --layer N, or all with --layer all");
  }
  return {*index.layers.begin()};
}

// The years of the table: those asked for, or every year of which the file
// holds each chosen month of every layer taken.
std::pair<std::int32_t, std::int32_t> choose_years(const Options& o, const Slots& slots,
                                                   const std::vector<std::int32_t>& layers) {
  // The parser sets first_year and last_year together from --years, so either both are set or
  // neither is.
  if (o.first_year) return {*o.first_year, *o.last_year};
  const auto years = years_held(slots, o.months, layers);
  if (!years) {
    fail_data(o.heads + ": holds no year with " + (o.months.size() == 1 ? "month " : "months ") +
              month_list(o.months) + " of heads; name the years with --years");
  }
  // A year between the first and the last that lacks a month stays in the
  // range: its missing month is named then.
  return *years;
}

// The product is formed in double so that the bound check cannot wrap around as size_t would. For
// example, 10000 lines by 80 columns of 8 bytes gives 6.4e6 bytes, well under the 9e15 limit; a
// negative line count also ends the run.
std::size_t checked_size(std::int64_t lines, std::size_t columns, std::size_t bytes) {
  const double total = static_cast<double>(lines) * static_cast<double>(columns) * static_cast<double>(bytes);
  if (lines < 0 || total > 9e15) fail_data("the table would be too large to hold");
  return static_cast<std::size_t>(lines) * columns * bytes;
}

// Where each column's heads come from: a pair, or nothing the file holds.
struct Place {
  // A null record stands for a column the file lacks; its values are filled with NaN rather than
  // read.
  const PairRecord* record = nullptr;  // none: the file lacks it
  // Counted in values, not bytes; write_months multiplies it by the element size.
  std::size_t at = 0;                  // the column's first value in the table
};
struct Plan {
  std::vector<Place> places;
  // Only the summary reads this: one KSTP is named bare, several with their counts.
  std::map<std::int32_t, int> kstp_counts;  // KSTP of the pairs taken: how many
  std::vector<std::string> missing;         // labels of the columns of no value
  // Columns whose time step comes from an earlier stress period of the
  // month than its last, which lacks that step: label and stress period.
  std::vector<std::string> earlier;
};

// Each column's pair, or its absence reported (ends the run without
// --allow-missing), before the table's memory is taken.
Plan plan_columns(const Options& o, const HeadsIndex& index, const Slots& slots, const Table& table) {
  Plan plan;
  const std::vector<std::int32_t>& layers = table.layers;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    for (std::size_t l = 0; l < layers.size(); ++l) {
      const Slot slot{table.columns[c], layers[l]};
      const std::size_t at =
          c * static_cast<std::size_t>(table.lines()) + l * static_cast<std::size_t>(table.cells());
      const auto found = slots.find(slot);
      // A slot can be absent, or present but without a pair; only a present pair is taken.
      if (found != slots.end() && found->second) {
        const std::size_t i = found->second->index;
        const PairRecord& record = index.records[i];
        plan.places.push_back(Place{&record, at});
        ++plan.kstp_counts[record.header.kstp];
        if (found->second->earlier_period) {
          plan.earlier.push_back(column_name(slot.month) + " from stress period " +
                                 std::to_string(index.calendar.pairs[i].period));
        }
        continue;
      }
      if (!o.allow_missing) {
        // An entry that is present but empty is worded as the --step time step not being held, and
        // the message reads o.step.
        const std::string what =
            found == slots.end() ? "no heads of " : "no time step " + std::to_string(*o.step) + " of ";
        std::string where = "month " + two_digits(slot.month.month) + " of " + std::to_string(slot.month.year);
        // The layer is named whenever more than one layer is taken or one was named with --layer,
        // so the message points at what was asked.
        if (layers.size() > 1 || o.layer) where.append(" (layer ").append(std::to_string(slot.layer)).append(")");
        fail_data(o.heads + ": holds " + what + where +
                  " in a transient stress period; --allow-missing leaves its column without a value");
      }
      std::string name = column_name(slot.month);
      // The label gains "/layer" only when several layers share a column, so that a single-layer
      // run keeps plain labels.
      if (layers.size() > 1) name.append("/").append(std::to_string(slot.layer));
      plan.missing.push_back(name);
      plan.places.push_back(Place{nullptr, at});
    }
  }
  return plan;
}

// The summary on standard error.
void say_what_was_taken(const Options& o, const Discretization& dis, const HeadsIndex& index,
                        const std::vector<std::int32_t>& layers,
                        std::pair<std::int32_t, std::int32_t> years, const Plan& plan) {
  std::int64_t taken_pairs = 0;
  // Only places that name a pair count; missing columns are left out of the taken total.
  for (const Place& place : plan.places) taken_pairs += place.record != nullptr ? 1 : 0;
  std::string file = o.heads + ": " + std::to_string(index.pairs) + " record pairs, " +
                     (index.double_precision() ? "double" : "single") + " precision, " +
                     (index.layers.size() == 1 ? "layer " : "layers ") + list(index.layers);
  if (index.steady_pairs > 0) file.append("; ").append(count_of(index.steady_pairs, "pair")).append(" of steady periods passed over");
  if (index.other_pairs > 0) {
    file.append("; ").append(count_of(index.other_pairs, "pair")).append(" of other records than HEAD passed over");
  }
  say(file);
  say("months: " + index.calendar.rule);
  // These are pairs whose stress period lies past the periods the discretization file lists.
  if (index.calendar.unlisted > 0) {
    say(count_of(index.calendar.unlisted, "pair") + " from stress period " +
        std::to_string(index.calendar.first_unlisted_period) + " on, past the " +
        std::to_string(dis.periods.count()) + " stress periods " + o.dis + " lists, passed over");
  }
  std::string taken = "took layer" + std::string(layers.size() > 1 ? "s " : " ") +
                      list(std::set<std::int32_t>(layers.begin(), layers.end())) + ", month" +
                      (o.months.size() > 1 ? "s " : " ") + month_list(o.months) + ", years " +
                      std::to_string(years.first) + "-" + std::to_string(years.second) + ": " +
                      count_of(taken_pairs, "pair") + ", " +
                      (o.step ? "time step " + std::to_string(*o.step) + " of each month"
                              : "each month's last saved time step");
  if (!plan.kstp_counts.empty()) {
    std::vector<std::string> counts;
    for (const auto& [kstp, count] : plan.kstp_counts) {
      counts.push_back(std::to_string(kstp));
      // With one KSTP only the number shows, as "(KSTP 3)"; with several each shows its count, as
      // "(KSTP 3 in 10, 5 in 2)".
      if (plan.kstp_counts.size() > 1) counts.back().append(" in ").append(std::to_string(count));
    }
    taken += " (KSTP " + joined(counts, ", ") + ")";
  }
  say(taken);
  if (!plan.missing.empty()) say("no value, missing from the file: " + joined(plan.missing, ", "));
  if (!plan.earlier.empty()) {
    say("the month's last stress period lacks time step " + std::to_string(*o.step) + "; taken: " +
        joined(plan.earlier, ", "));
  }
}

// The files named, checked before anything is read: an output that would
// replace an input is a bad command line; a missing discretization file is
// not created by its OPEN. The output's own checks are the output file's.
void check_files(const Options& o) {
  // Refused before any other check, because both inputs must be named files.
  if (o.heads == "-" || o.dis == "-") fail_usage("HEADS and DIS must be files, not standard input");
  if (o.output != "-") {
    const recio::FileIdentity out = recio::file_identity(o.output);
    // When the output's identity is not known, the comparison is skipped and the output file's own
    // checks decide.
    if (out.known && (out == recio::file_identity(o.heads) || out == recio::file_identity(o.dis))) {
      fail_usage("-o " + o.output + ": the output would replace an input file");
    }
  }

  // Both inputs must be regular files: a Windows device name or anything else ends the run with
  // status 2.
  for (const std::string& input : {o.heads, o.dis}) {
    if (const std::string device = recio::device_named_by(input); !device.empty()) {
      fail_data(input + ": names the Windows device " + device + ", not a file");
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(recio::file_path(input), error)) {
      // A failing status query shows its own error; otherwise the name exists but is not a regular
      // file.
      fail_data(input + ": " + (error ? error.message() : std::string("not a regular file")));
    }
  }
}

// The table of `o`, whose files were named the other way round when
// `swapped`.
[[noreturn]] void write_months(const Options& o, bool swapped) {
  // Told on standard error so that the exchange run() made is visible.
  if (swapped) say("took " + o.heads + " as the heads file and " + o.dis + " as the discretization file");
  // The file checks come first, so the series and the table refuse the same file names.
  check_files(o);
  if (o.series()) write_series(o);
  // The output is checked and held before the inputs are read, so a bad output name fails before
  // any long read.
  OutputFile output(o.output);
  const Discretization dis = read_discretization(o.dis, kDisStatements);
  if (dis.grid.nrows < 1 || dis.grid.ncols < 1) {
    fail_data(o.dis + ": a grid of " + std::to_string(dis.grid.nrows) + " rows and " +
              std::to_string(dis.grid.ncols) + " columns holds no cell");
  }
  // The grid's columns and rows, the stress periods and the --date-word meaning are all passed to
  // the indexer.
  Indexed indexed = index_heads(o.heads, dis.grid.ncols, dis.grid.nrows, dis.periods, o.date_word);
  if (!indexed.index) fail_data(indexed.failure);
  const HeadsIndex& index = *indexed.index;
  // With no --step, o.step is empty and the month's last saved step is chosen.
  const Chosen chosen = choose_pairs(o.heads, index, o.step);
  if (!chosen.failure.empty()) fail_data(chosen.failure);
  const Slots& slots = chosen.slots;
  const std::vector<std::int32_t> layers = choose_layers(o, index);
  const auto [first_year, last_year] = choose_years(o, slots, layers);

  Table table;
  table.nrows = dis.grid.nrows;
  table.ncols = dis.grid.ncols;
  table.layers = layers;
  table.layer_column = o.all_layers;
  table.double_values = o.precision == Precision::kDouble;
  table.file_double = index.double_precision();
  // The loop counter is 64-bit, so the test still ends if last_year is the largest int32. Columns
  // run year by year and month by month within a year: years 2001-2002 with months 1,7 give
  // 2001_01, 2001_07, 2002_01, 2002_07.
  for (std::int64_t year = first_year; year <= last_year; ++year) {
    for (const int month : o.months) table.columns.push_back(Month{static_cast<std::int32_t>(year), month});
  }
  // Every column is planned before memory is taken, so a missing month ends the run before a large
  // allocation.
  const Plan plan = plan_columns(o, index, slots, table);
  const std::size_t element = table.double_values ? sizeof(double) : sizeof(float);
  recio::WorkMemory memory;
  // The element size follows --precision, not the file's own precision.
  memory.allocate(checked_size(table.lines(), table.columns.size(), element));
  table.values = memory.data();
  std::vector<Take> takes;
  for (const Place& place : plan.places) {
    if (place.record != nullptr) {
      // place.at is counted in values, so it is scaled by the element size to a byte address.
      takes.push_back(Take{place.record, static_cast<unsigned char*>(memory.data()) + place.at * element});
      continue;
    }
    // A column of no value: NaN, which the fixed table shows as such and CSV
    // leaves empty.
    for (std::int64_t i = 0; i < table.cells(); ++i) {
      const std::size_t n = place.at + static_cast<std::size_t>(i);
      if (table.double_values) {
        static_cast<double*>(memory.data())[n] = std::numeric_limits<double>::quiet_NaN();
      } else {
        static_cast<float*>(memory.data())[n] = std::numeric_limits<float>::quiet_NaN();
      }
    }
  }
  // Sorting by the pair's position lets read_takes walk the heads file in file order.
  std::sort(takes.begin(), takes.end(),
            [](const Take& a, const Take& b) { return a.record->pair < b.record->pair; });
  read_takes(o.heads, table.cells(), index.head_bytes, table.double_values, takes);
  // The unit returned by open() is standard output or the table file, which is the temporary file
  // beside the old table when a table is replaced.
  write_table(output.open(), table, TableOutput{o.csv, o.dry});
  // finish() closes the unit and, for a replaced table, renames the temporary file over the old
  // one.
  output.finish();

  // The summary is written only after the table is whole, and the run ends with status 0.
  say_what_was_taken(o, dis, index, layers, {first_year, last_year}, plan);
  recio::end_run();
}

int run(int argc, char** argv) {
  recio::start_run();
  const Parsed parsed = parse_options(recio::program_arguments(argc, argv));
  if (!parsed.error.empty()) fail_usage(parsed.error);
  const Options& o = parsed.options;
  // --help and --version are answered before any file name is looked at.
  if (o.help) return recio::print_text("varnel-extract", std::string(kSynopsis) + kDescription);
  if (o.version) return recio::print_text("varnel-extract", kVersion);
  Options named = o;
  // A discretization file named first and a heads file second: taken as
  // varnel-info takes them.
  const bool swapped = begins_as_text(named.heads) && !begins_as_text(named.dis);
  if (swapped) std::swap(named.heads, named.dis);
  write_months(named, swapped);
}


}  // namespace

// Prints the reason and then the synopsis, and exits with the usage status.
void fail_usage(const std::string& text) {
  std::fprintf(stderr, "varnel-extract: %s\n%sTry 'varnel-extract --help'.\n", text.c_str(), kSynopsis);
  std::exit(kStatusUsage);
}

}  // namespace varnel::extract

int main(int argc, char** argv) { return varnel::extract::run(argc, argv); }
