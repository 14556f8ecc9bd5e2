// The discretization file, read by the shared statements (app/heads/
// discretization.h) with varnel's location numbers: the grid line, three
// lines of values the program keeps but does not use, two lines passed over,
// and one line per stress period. The whole file is read and closed before
// the heads file is asked for.
#include <string_view>

#include "app/driver.h"
#include "app/heads/discretization.h"

namespace varnel {

void open_discretization(Run& run) {
  open_discretization(std::string_view(run.dis_name, kDisNameLength), kVarnelDis);
  run.dis_file = recio::hold_connected_file(kTextUnit);
}

void read_grid_line(Run& run) {
  const GridLine g = read_grid_line(kVarnelDis);
  run.nlay = g.nlay;
  run.nrows = g.nrows;
  run.ncols = g.ncols;
  run.nper = g.nper;
  run.itmuni = g.itmuni;
  run.lenuni = g.lenuni;
}

void allocate_period_tables(Run& run) {
  run.tstep.allocate({run.nper});
  run.nstep.allocate({run.nper});
  run.cmpy.allocate({run.nper});
  run.chsstr.allocate({run.nper}, 2);
  run.chdate.allocate({run.nper}, 8);
}

namespace {

// The run's own tables.
class IntoTables final : public PeriodReader {
 public:
  explicit IntoTables(Run& run) : run_(run) {}
  void before(int, std::int32_t) override {}
  PeriodItems items(std::int32_t k) override {
    return {&run_.tstep[k], &run_.nstep[k], &run_.cmpy[k], &run_.chsstr[2 * static_cast<std::size_t>(k)],
            &run_.chdate[8 * static_cast<std::size_t>(k)]};
  }
  void read(std::int32_t) override {}

 private:
  Run& run_;
};

}  // namespace

void read_periods(Run& run) {
  IntoTables tables(run);
  read_periods(run.nper, kVarnelDis, tables);
}

}  // namespace varnel
