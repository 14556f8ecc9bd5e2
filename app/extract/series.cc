// app/extract/series.cc: the rows of a series, the heads at the wells'
// cells read where they lie, and the CSV.
#include "app/extract/series.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/extract/extract.h"
#include "app/extract/heads.h"
#include "app/extract/table.h"
#include "app/extract/wells.h"
#include "app/extract/output_file.h"
#include "recio/arguments.h"
#include "app/heads/discretization.h"
#include "recio/connect.h"
#include "recio/positioned_read.h"
#include "recio/record_walk.h"
#include "recio/run.h"
#include "recio/write.h"

namespace varnel::extract {
namespace {

// Ends the program as a bad command line does, without the usage: the
// wells named cannot be taken.
[[noreturn]] void fail_wells(const std::string& text) {
  // Standard output is flushed first, so anything already written there comes out ahead of the
  // message when both streams share a terminal. The exit status is kStatusUsage, the same as a bad
  // command line.
  std::fflush(stdout);
  std::fprintf(stderr, "varnel-extract: %s\n", text.c_str());
  std::exit(kStatusUsage);
}

// Joins the values in ascending order, since a std::set is sorted, separated by ", ". For example,
// {3, 1} gives "1, 3" and an empty set gives "".
std::string list(const std::set<std::int32_t>& values) {
  std::string text;
  for (const std::int32_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

// ---- the wells -------------------------------------------------------------

std::string file_text(const std::string& path) {
  // The regular-file check comes first, so a folder or device fails with a message before any
  // stream is opened. If the check itself failed, its error text is shown instead.
  std::error_code error;
  if (!std::filesystem::is_regular_file(recio::file_path(path), error)) {
    fail_data(path + ": " + (error ? error.message() : std::string("not a regular file")));
  }
  std::ifstream in(recio::file_path(path), std::ios::binary);
  if (!in) fail_data(path + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail_data(path + ": cannot be read");
  return text;
}

// The wells file's wells, then the cells named, in that order.
std::vector<Well> chosen_wells(const Options& o, const GridLine& grid_line) {
  // Wells from the file are checked against the grid by read_wells. Cells named on the command
  // line are checked here, both against the grid and against every earlier name, whether it came
  // from the file or from an earlier cell. A repeated name ends the run and names the source of
  // the first one.
  const Grid grid{grid_line.nlay, grid_line.nrows, grid_line.ncols};
  std::vector<Well> wells;
  if (!o.wells.empty()) {
    WellsRead read = read_wells(o.wells, file_text(o.wells), grid);
    if (!read.error.empty()) fail_wells(o.wells + ", line " + std::to_string(read.line) + ": " + read.error);
    wells = std::move(read.wells);
  }
  for (const auto& [layer, row, col] : o.cells) {
    Well well = cell_well(layer, row, col);
    if (const std::string outside = outside_grid(well, grid); !outside.empty()) {
      fail_wells(well.source + ": " + outside);
    }
    for (const Well& other : wells) {
      if (other.name == well.name) fail_wells(well.source + ": well " + well.name + " is named twice (first " + other.source + ")");
    }
    wells.push_back(std::move(well));
  }
  return wells;
}

// ---- the rows --------------------------------------------------------------

// One saved time step: its pairs, one per layer saved, as indices of
// HeadsIndex::records.
struct Row {
  std::vector<std::size_t> pairs;
};

// With no first year, every placement passes. Otherwise only pairs placed in a month pass, and
// only when their year lies between first_year and last_year inclusive. last_year is read whenever
// first_year is set.
bool in_years(const Options& o, const Placement& place) {
  return !o.first_year || (place.placed == Placed::kMonth && place.month.year >= *o.first_year &&
                           place.month.year <= *o.last_year);
}

// The pairs the table would take for its columns, marked by index.
std::vector<bool> taken_by_month(const Options& o, const HeadsIndex& index) {
  // choose_pairs gives at most one pair per slot. A pair is marked only when its slot's month is
  // one of --month's and its placement passes in_years. A failure from choose_pairs ends the run.
  std::vector<bool> taken(index.records.size(), false);
  const Chosen chosen = choose_pairs(o.heads, index, o.step);
  if (!chosen.failure.empty()) fail_data(chosen.failure);
  for (const auto& [slot, choice] : chosen.slots) {
    if (!choice || std::find(o.months.begin(), o.months.end(), slot.month.month) == o.months.end()) continue;
    if (in_years(o, index.calendar.pairs[choice->index])) taken[choice->index] = true;
  }
  return taken;
}

// The rows the options keep, in file order. A row holds the consecutive
// pairs of heads of one KPER and KSTP, a layer at most once.
std::vector<Row> chosen_rows(const Options& o, const HeadsIndex& index) {
  // taken is built only with --month; the other branches never read it. Each row's keep flag is
  // true when any of its pairs qualifies. When the next row starts, the row before it is dropped
  // unless it was kept.
  const std::vector<bool> taken = o.months.empty() ? std::vector<bool>() : taken_by_month(o, index);
  std::vector<Row> rows;
  bool keep = false;
  const PairRecord* last = nullptr;
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    const PairRecord& r = index.records[i];
    const Placement& place = index.calendar.pairs[i];
    // Skipped records leave `last` unchanged, so a pair without heads, or an unlisted one, does
    // not split a row.
    if (!r.heads || place.placed == Placed::kUnlisted) continue;
    const bool steady = place.placed == Placed::kSteady;
    // A row ends when KPER or KSTP changes, or when the layer already appears in it. For example,
    // the sequence (1,1,layer 1), (1,1,layer 2), (1,2,layer 1) makes two rows. rows.back() exists
    // here because a non-null `last` means a row was already pushed.
    const bool fresh = last == nullptr || last->header.kper != r.header.kper || last->header.kstp != r.header.kstp ||
                       std::any_of(rows.back().pairs.begin(), rows.back().pairs.end(), [&](std::size_t p) {
                         return index.records[p].header.layer == r.header.layer;
                       });
    last = &r;
    if (fresh) {
      if (!rows.empty() && !keep) rows.pop_back();
      rows.emplace_back();
      keep = false;
    }
    rows.back().pairs.push_back(i);
    const bool step = !o.step || r.header.kstp == *o.step;
    // Steady rows are kept only with --steady and a matching --step. With --month, rows follow
    // choose_pairs. Otherwise a row is kept when its step matches and its year passes.
    if (steady) {
      keep = keep || (o.steady && step);
    } else if (!o.months.empty()) {
      keep = keep || taken[i];
    } else {
      keep = keep || (step && in_years(o, place));
    }
  }
  // The last row has no successor to test it, so it is dropped here if it was not kept.
  if (!rows.empty() && !keep) rows.pop_back();
  return rows;
}

// Why the row of pair `i` has no date.
std::string undated_reason(const HeadsIndex& index, const StressPeriods& periods, std::size_t i) {
  // The checks run in order: steady period, unknown calendar, time step out of range. If none of
  // these applies, the reason is that the period's span in days is unknown.
  const Placement& place = index.calendar.pairs[i];
  const std::string period = "stress period " + std::to_string(place.period);
  if (place.placed == Placed::kSteady) return period + " is steady: the steps of steady periods are not dated";
  if (place.placed == Placed::kUnknown) return index.calendar.cannot_tell;
  const std::int32_t kstp = index.records[i].header.kstp;
  const StressPeriod& p = periods[static_cast<std::int32_t>(place.period)];
  if (kstp < 1 || kstp > p.steps) {
    return "pair " + std::to_string(index.records[i].pair) + " is time step " + std::to_string(kstp) + " of " +
           period + ", which has " + std::to_string(p.steps) + " time steps";
  }
  return "where the steps of " + period + " end cannot be told: its span in days is not known (time unit ITMUNI " +
         std::to_string(periods.itmuni) + ")";
}

// ---- the heads -------------------------------------------------------------

std::int32_t decode_le32(const unsigned char* p) {
  // The value is assembled byte by byte, so the result is little-endian whatever the host's byte
  // order. Markers can be negative in split records, which is why callers take the absolute value.
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

// The heads of single cells, each read where it lies in its array record.
class CellReader {
 public:
  // path_ keeps a reference to the caller's string, so that string must outlive the reader. The
  // file is opened at construction, and a failure to open ends the run.
  CellReader(const std::string& path, std::int64_t head_bytes)
      : path_(path), head_bytes_(head_bytes), file_(open(path)) {}

  // The head of cell `cell` (from 0) in the array of `r`.
  double head(const PairRecord& r, std::int64_t cell) const {
    // Eight zeroed bytes hold either width. A head width of 4 is read as a float; any other width
    // is read as a double.
    unsigned char bytes[8] = {};
    // The cell's data byte is its index times the head width. For example, cell 12 with 4-byte
    // heads is data byte 48 of the array.
    read(r, offset_of(r, cell * head_bytes_), bytes, head_bytes_);
    if (head_bytes_ == 4) {
      float value;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

 private:
  static int open(const std::string& path) {
    const recio::WalkFile file = recio::open_for_walk(path);
    if (file.fd < 0) fail_data(path + ": " + std::strerror(file.error));
    return file.fd;
  }

  // The file offset of the array's data byte `at`: past the one leading
  // marker of a whole record; in a record split into subrecords, found by
  // their leading markers.
  std::int64_t offset_of(const PairRecord& r, std::int64_t at) const {
    // In a split record, each subrecord is skipped by its length plus its leading and trailing
    // markers. For example, with pieces of 100 and 60 bytes and at = 120, the search moves past
    // the first piece and returns byte 20 of the second. Running past every piece means the record
    // no longer matches the first walk.
    std::int64_t marker = r.array_offset;
    if (r.array_subrecords == 1) return marker + kMarkerBytes + at;
    for (std::int32_t piece = 0; piece < r.array_subrecords; ++piece) {
      unsigned char bytes[kMarkerBytes];
      read(r, marker, bytes, kMarkerBytes);
      const std::int64_t length = std::abs(std::int64_t{decode_le32(bytes)});
      if (at < length) return marker + kMarkerBytes + at;
      at -= length;
      marker += length + 2 * kMarkerBytes;
    }
    changed(r);
  }

  // A read error ends the run with the system's text. A short read means the file now ends sooner
  // than the first walk found.
  void read(const PairRecord& r, std::int64_t offset, unsigned char* out, std::int64_t n) const {
    const recio::ReadAt got = file_.read_at(offset, out, static_cast<std::size_t>(n));
    if (got.error != 0) {
      fail_data(path_ + ": pair " + std::to_string(r.pair) + " (array record at byte " +
                std::to_string(r.array_offset) + "): " + std::strerror(got.error));
    }
    if (got.bytes != static_cast<std::size_t>(n)) changed(r);
  }

  [[noreturn]] void changed(const PairRecord& r) const {
    fail_data(path_ + ": pair " + std::to_string(r.pair) + " (array record at byte " +
              std::to_string(r.array_offset) + "): its array record is no longer the one read before: the file " +
              "changed while it was read");
  }

  const std::string& path_;
  std::int64_t head_bytes_;
  recio::PositionedFile file_;
};

// ---- the CSV ---------------------------------------------------------------

// The total time in the fewest digits that read back as the header's value.
std::string total_time(const PairRecord& r) {
  // A header shorter than kHeaderBytes holds a single-precision time, so the time is printed as a
  // float. std::to_chars then gives the float's shortest round-trip digits rather than the
  // double's longer expansion. Sixty-four characters hold any shortest form, so error is never
  // set.
  char text[64];
  const double t = r.header.total_time;
  const auto [end, error] = r.header_bytes < kHeaderBytes
                                ? std::to_chars(text, text + sizeof text, static_cast<float>(t))
                                : std::to_chars(text, text + sizeof text, t);
  (void)error;
  return std::string(text, end);
}

// The (a) format writes the line unchanged; kSeriesLine is the location that recio's messages
// report.
void write_line(int unit, std::string_view text) {
  recio::begin_formatted_write(unit, "(a)", at(kSeriesLine));
  recio::write_text_item(text);
  recio::end_write();
}

}  // namespace

void write_series(const Options& o) {
  // The output and the wells file are compared by file identity, so another name for the same file
  // is also refused. An output that does not exist yet has no known identity and passes.
  if (o.output != "-" && !o.wells.empty()) {
    const recio::FileIdentity out = recio::file_identity(o.output);
    if (out.known && out == recio::file_identity(o.wells)) {
      fail_usage("-o " + o.output + ": the output would replace an input file");
    }
  }
  // Built before any input is read, so an unusable -o ends the run before any work is done, and
  // the table file is held from this point on.
  OutputFile output(o.output);
  const Discretization dis = read_discretization(o.dis, kDisStatements);
  const std::vector<Well> wells = chosen_wells(o, dis.grid);
  // With --month or --years, rows need months, so a pair whose month cannot be told makes indexing
  // fail rather than being kept.
  const bool months_needed = !o.months.empty() || o.first_year.has_value();
  Indexed indexed = index_heads(o.heads, dis.grid.ncols, dis.grid.nrows, dis.periods, o.date_word,
                                months_needed ? UnknownMonths::kFail : UnknownMonths::kKeep);
  if (!indexed.index) fail_data(indexed.failure);
  const HeadsIndex& index = *indexed.index;
  const std::vector<Row> rows = chosen_rows(o, index);
  if (rows.empty()) fail_data(o.heads + ": holds no saved time step of heads that the options select");

  // Every well's layer must appear in at least one kept row; otherwise the run ends and the
  // message lists the layers that were saved.
  std::set<std::int32_t> layers;
  for (const Row& row : rows) {
    for (const std::size_t p : row.pairs) layers.insert(index.records[p].header.layer);
  }
  for (const Well& well : wells) {
    if (layers.count(well.layer) == 0) {
      fail_data(o.heads + ": holds no heads of layer " + std::to_string(well.layer) + ", where well " + well.name +
                " (" + well.source + ") lies; layers saved: " + list(layers));
    }
  }

  // Every value read before the output is begun; NaN where a row lacks a
  // well's layer, which leaves it empty.
  const bool double_values = o.precision == Precision::kDouble;
  const CellReader reader(o.heads, index.head_bytes);
  std::vector<double> values;
  // Values are stored row by row, with one value per well in the wells' order. write_rows consumes
  // them in exactly this order through `value`.
  values.reserve(rows.size() * wells.size());
  std::int64_t lacking = 0;
  for (const Row& row : rows) {
    for (const Well& well : wells) {
      const auto p = std::find_if(row.pairs.begin(), row.pairs.end(), [&](std::size_t i) {
        return index.records[i].header.layer == well.layer;
      });
      // NaN counts as dry in CsvValues, so the field is left empty, and `lacking` reports the
      // count afterwards.
      if (p == row.pairs.end()) {
        values.push_back(std::numeric_limits<double>::quiet_NaN());
        ++lacking;
        continue;
      }
      // Row and column count from 1. For example, row 3, column 5 with ncols 10 gives cell 2*10 +
      // 4 = 24. The arithmetic uses 64 bits so large grids do not overflow.
      const std::int64_t cell = std::int64_t{well.row - 1} * dis.grid.ncols + (well.col - 1);
      const double head = reader.head(index.records[*p], cell);
      // Without double precision, the head is rounded to a float, so it matches the
      // single-precision dry values that `edit` compares it with.
      values.push_back(double_values ? head : static_cast<float>(head));
    }
  }

  std::int64_t undated = 0;
  std::string why;
  // Dry values are compared as doubles only when doubles are asked for and the file holds doubles;
  // otherwise they are compared as floats.
  const CsvValues edit(o.dry, double_values && index.double_precision());
  const auto write_rows = [&](int unit) {
    std::string line = "date,kper,kstp,totim";
    for (const Well& well : wells) line += "," + csv_field(well.name);
    write_line(unit, line);
    const double* value = values.data();
    for (const Row& row : rows) {
      const std::size_t first = row.pairs.front();
      const PairRecord& r = index.records[first];
      const Placement& place = index.calendar.pairs[first];
      line.clear();
      if (place.end_date) {
        line += iso_date(*place.end_date);
      } else if (undated++ == 0) {
        why = undated_reason(index, dis.periods, first);
      }
      // KPER, KSTP and the total time come from the row's first pair, and every pair in a row
      // shares KPER and KSTP.
      line += "," + std::to_string(r.header.kper) + "," + std::to_string(r.header.kstp) + "," + total_time(r);
      for (std::size_t w = 0; w < wells.size(); ++w) {
        line += ',';
        edit.append(line, *value++);
      }
      write_line(unit, line);
    }
  };
  // finish() closes the unit and puts the table file in place. The summary on standard error
  // follows only after the table is whole.
  write_rows(output.open());
  output.finish();

  std::set<std::int32_t> well_layers;
  for (const Well& well : wells) well_layers.insert(well.layer);
  std::fprintf(stderr, "varnel-extract: %s: %zu time step%s of %zu well%s, layer%s %s\n", o.heads.c_str(),
               rows.size(), rows.size() == 1 ? "" : "s", wells.size(), wells.size() == 1 ? "" : "s",
               well_layers.size() == 1 ? "" : "s", list(well_layers).c_str());
  if (undated > 0) {
    std::fprintf(stderr, "varnel-extract: %lld time step%s not dated: %s\n", static_cast<long long>(undated),
                 undated == 1 ? "" : "s", why.c_str());
  }
  if (lacking > 0) {
    std::fprintf(stderr, "varnel-extract: %lld value%s empty: the file saves no heads of the well's layer at "
                 "that time step\n", static_cast<long long>(lacking), lacking == 1 ? "" : "s");
  }
  // end_run ends the program, as write_series is declared never to return.
  recio::end_run();
}

}  // namespace varnel::extract
