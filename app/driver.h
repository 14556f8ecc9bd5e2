// app/driver.h: the program's run. One linear run of fixed stages: the
// dialog with the operator, the discretization file, the heads file scan and
// the head table. Every statement carries its location number, which a
// failure report shows; every failure ends the run inside recio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/heads/discretization.h"
#include "app/heads/varnel_reading.h"
#include "app/tables.h"
#include "recio/connect.h"
#include "recio/run.h"
#include "recio/free_form_write.h"
#include "recio/write.h"

namespace varnel {

inline constexpr std::size_t kLabelLength = 10;

// Everything the run keeps from start to end. Values read by free-form input
// start at 0, so a null value leaves a defined value behind.
struct Run {
  // From the discretization file's grid line.
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0, itmuni = 0, lenuni = 0;
  recio::WideInteger nodes;  // nlay * nrows * ncols, exact
  // From the operator.
  std::int32_t bgnyr = 0, endyr = 0, month = 0;
  std::int32_t numyrs = 0;  // endyr - bgnyr + 1, as a 32-bit value
  char dis_name[kDisNameLength];
  char heads_name[kHeadsNameLength];
  char out_name[kOutNameLength];
  // The file opened as the discretization file, held until the output file
  // is opened, so that no other file can be taken for it.
  recio::HeldFile dis_file;

  // Work tables, in the order of their allocation.
  WorkTable<double> heads;     // ncols by nrows: the array record last read
  // ncols by nrows: room for the cell numbers, taken so that a run meets the
  // memory limit where it always has. The numbers count the cells of one
  // layer row after row (cell c, from 0, is number c + 1) and are made where
  // the table is written, not stored: filling a table of fresh pages costs a
  // page fault every 4 KiB.
  WorkTable<std::int32_t> node;
  WorkTable<float> tstep;      // nper
  WorkTable<std::int32_t> nstep;  // nper
  WorkTable<float> cmpy;       // nper
  WorkTable<char> chsstr;      // nper entries of 2 characters
  WorkTable<char> chdate;      // nper entries of 8 characters
  WorkTable<float> eheads;     // ncols by nrows by year: the captured heads
  WorkTable<char> chyr;        // one 10-character label per year

  // Number of cells of one layer, and of years, as table extents (below 1: 0).
  std::int64_t cells() const;
  std::int64_t years() const;
};

// The whole program; does not return (the run ends with exit status 0 or
// with a report).
[[noreturn]] void run_varnel();

// ---- Stages, each in its own source file --------------------------------

// Dialog (dialog.cc).
void say_banner_and_ask_discretization(Run& run);  // 87, 88, 89
void echo_grid(const Run& run, int line);            // 97, 136
void ask_heads_and_years(Run& run);                  // 120, 121, 123, 124
void ask_output_and_echo(Run& run);                  // 129, 130, 134 to 143
void say_skip_notice();                              // 146
void say_skipped_pair(std::int32_t kstp, std::int32_t kper);  // 150
void ask_month(Run& run);                            // 153, 154
void say_captured(std::int32_t year, std::int32_t month, std::int32_t kstp,
                  std::int32_t kper);                // 166
void say_write_notice(const Run& run);               // 176

// Discretization file (discretization.cc).
void open_discretization(Run& run);        // 90
void read_grid_line(Run& run);             // 94
// The tables of the stress periods (tstep, nstep, cmpy, chsstr, chdate),
// after the size check of each.
void allocate_period_tables(Run& run);
void read_periods(Run& run);               // 110 to 118

// Heads file (head_scan.cc).
void open_heads(const Run& run);           // 144
void pass_leading_pairs(Run& run);         // kLeading*Line, 150
void form_year_labels(Run& run);           // 156
void scan_heads(Run& run);                 // kScan*Line, 166

// Head table (table_writer.cc).
void write_head_table(Run& run);           // 177 to 186

}  // namespace varnel
