// app/extract/discretization.h: the discretization file, read with the
// project's free-form input statements in the layout varnel reads: the grid
// line, three lines of values, two lines passed over, one line per stress
// period (length, time steps, multiplier, SS or TR, date word). A file that
// cannot be read so ends the run with the statement's report (status 2); a
// period line whose flag or date word is not one ends it with a message
// naming the file and the period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/extract/calendar.h"

namespace varnel::extract {

struct Period {
  float length = 0;         // in the model's time unit
  std::int32_t steps = 0;
  bool steady = false;
  Date start;
};

struct Discretization {
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0, itmuni = 0, lenuni = 0;
  std::vector<Period> periods;  // stress period k is periods[k - 1]
};

Discretization read_discretization(const std::string& path);

}  // namespace varnel::extract
