// app/heads/discretization.h: the discretization file, read with varnel's
// own statements for every program, so that a file one program takes every
// program takes, and a file varnel cannot read ends each with the same
// statement's report. The file is a grid line (nlay, nrows, ncols, nper,
// itmuni, lenuni), a real, two lines of a word and a real, two lines passed
// over, then one line per stress period: its length, time steps,
// multiplier, SS or TR, and date word. The caller gives the unit and the
// location numbers its statements carry; varnel reads the file in stages
// between the questions of its dialog, the tools all at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/heads/periods.h"
#include "recio/run.h"  // recio::Location

namespace varnel {

// Where the statements stand, for their reports.
struct DisStatements {
  const char* source = "";
  int unit = 11;
  int open = 0;
  int grid = 0;
  int first_value = 0;  // the line of one real
  int first_word = 0;   // the two lines of a word and a real
  int second_word = 0;
  int first_skip = 0;   // the two lines passed over
  int second_skip = 0;
  int period = 0;       // every stress period's line
  int close = 0;

  constexpr recio::Location at(int line) const { return {source, line}; }
};

struct GridLine {
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0, itmuni = 0, lenuni = 0;
};

// Where the stress-period reads put their items, and what a reader is told
// before each statement.
struct PeriodItems {
  float* length;
  std::int32_t* steps;
  float* multiplier;
  char* flag;   // 2 characters
  char* date;   // 8 characters
};
class PeriodReader {
 public:
  // Before each statement of read_periods(): its location number, and the
  // stress period it reads (from 0; -1 for the lines before them).
  virtual void before(int line, std::int32_t period) = 0;
  virtual PeriodItems items(std::int32_t period) = 0;
  // After the statement of stress period `period`.
  virtual void read(std::int32_t period) = 0;

 protected:
  ~PeriodReader() = default;
};

// The stages, in their order.
void open_discretization(std::string_view name, const DisStatements& at);
GridLine read_grid_line(const DisStatements& at);
// The lines after the grid line, the stress periods' into `reader`, then
// the close.
void read_periods(std::int32_t nper, const DisStatements& at, PeriodReader& reader);

// Keeps every stress period's items in a table.
class PeriodsKept : public PeriodReader {
 public:
  explicit PeriodsKept(StressPeriods& periods) : periods_(periods) {}
  void before(int, std::int32_t) override {}
  PeriodItems items(std::int32_t period) override;
  void read(std::int32_t) override {}

 private:
  StressPeriods& periods_;
};

// The whole file at once: the grid line and the stress-period table.
struct Discretization {
  GridLine grid;
  StressPeriods periods;
};
Discretization read_discretization(std::string_view name, const DisStatements& at);

}  // namespace varnel
