// app/extract/wells.h: the cells a series follows: the wells of a wells file
// (CSV with a header row naming at least name, layer, row and col, in any
// order and letter case, other columns passed over), and cells named on the
// command line. A wells file is taken as a spreadsheet saves it: a UTF-8
// byte-order mark, lines ended by CR LF, LF or CR, fields in double quotes
// holding commas, quotes (doubled) and line ends. Reading is pure: a file
// that cannot be taken comes back as the reason and the line it stands on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::extract {

struct Well {
  std::string name;
  std::int32_t layer = 0, row = 0, col = 0;  // from 1
  std::string source;  // where it was named: "wells.csv, line 4" or "--cell 1,2,3"
};

// The grid the wells must lie in.
struct Grid {
  std::int32_t layers = 0, rows = 0, cols = 0;
};

struct WellsRead {
  std::vector<Well> wells;  // in the file's order
  std::string error;        // empty when the file is sound
  std::int64_t line = 0;    // the line `error` stands on
};

// The wells of the file named `file` whose bytes are `text`, each checked
// against `grid`.
WellsRead read_wells(std::string_view file, std::string_view text, const Grid& grid);

// The well of the cell in `layer`, `row`, `col`, named "L_R_C"; the reason it
// lies outside `grid`, or empty.
Well cell_well(std::int32_t layer, std::int32_t row, std::int32_t col);
std::string outside_grid(const Well& well, const Grid& grid);

// `text` as one CSV field: in double quotes (its quotes doubled) when it
// holds a comma, a quote, a line end or a blank at either end.
std::string csv_field(std::string_view text);

}  // namespace varnel::extract
