// app/extract/series.h: heads at wells, a time series per well. The series
// is CSV: a header "date,kper,kstp,totim," and the wells' names, then one
// row per saved time step of the transient stress periods (with --steady,
// of the steady ones too), in file order:
//
//   date   the day the time step ends (YYYY-MM-DD, the calendar's end date:
//          a step that ends at midnight is dated by the day it closes);
//          empty where the file cannot tell, with one line on standard
//          error saying why
//   kper, kstp  as the pair's header holds them
//   totim  the total time as the header holds it, in the fewest digits
//          that read back as the same value (of a single-precision file,
//          as a 32-bit real): 3652.5, 1e+10
//   then each well's head, edited as the CSV table edits its values.
//
// --month, --years and --step keep the rows they would take as the table's
// columns: with --month, the pairs choose_pairs() (app/extract/heads.h)
// takes for those months; otherwise every row of those years and that
// time step. The heads file is read twice: its headers by the first walk,
// then, for each row, only the bytes of the wells' cells, at their places.
#pragma once

#include "app/extract/options.h"

namespace varnel::extract {

// Writes the series `o` asks for and ends the run.
[[noreturn]] void write_series(const Options& o);

}  // namespace varnel::extract
