// The discretization file: the grid line, three lines of values the program
// keeps but does not use, two lines passed over, and one line per stress
// period. The whole file is read and closed before the heads file is asked for.
#include <string_view>

#include "app/driver.h"
#include "recio/connect.h"
#include "recio/read.h"

namespace varnel {
namespace {

using recio::read_integer_item;
using recio::read_real_item;
using recio::read_text_item;

// A token and a real, as on the lines read at 111 and 112.
void read_token_and_real(int line) {
  char token[16];
  float value = 0;
  recio::begin_free_form_read(kTextUnit, at(line));
  read_text_item(token, sizeof token);
  read_real_item(&value);
  recio::end_read();
}

void pass_over_line(int line) {
  recio::begin_free_form_read(kTextUnit, at(line));
  recio::end_read();
}

}  // namespace

void open_discretization(Run& run) {
  recio::open_unit(kTextUnit, std::string_view(run.dis_name, kDisNameLength),
                   recio::Form::kFormatted, at(90));
  run.dis_file = recio::hold_connected_file(kTextUnit);
}

void read_grid_line(Run& run) {
  recio::begin_free_form_read(kTextUnit, at(94));
  for (std::int32_t* value : {&run.nlay, &run.nrows, &run.ncols, &run.nper, &run.itmuni, &run.lenuni}) {
    read_integer_item(value);
  }
  recio::end_read();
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
  read_periods(run, tables);
}

void read_periods(Run& run, PeriodReader& reader) {
  float first = 0;
  reader.before(110, -1);
  recio::begin_free_form_read(kTextUnit, at(110));
  read_real_item(&first);
  recio::end_read();
  reader.before(111, -1);
  read_token_and_real(111);
  reader.before(112, -1);
  read_token_and_real(112);
  reader.before(113, -1);
  pass_over_line(113);
  reader.before(114, -1);
  pass_over_line(114);

  for (std::int32_t k = 0; k < run.nper; ++k) {
    reader.before(116, k);
    const PeriodItems items = reader.items(k);
    recio::begin_free_form_read(kTextUnit, at(116));
    read_real_item(items.length);
    read_integer_item(items.steps);
    read_real_item(items.multiplier);
    read_text_item(items.flag, 2);
    read_text_item(items.date, 8);
    recio::end_read();
    reader.read(k);
  }
  reader.before(118, -1);
  recio::close_unit(kTextUnit, at(118));
}

}  // namespace varnel
