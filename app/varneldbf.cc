/*
 * Carries one run through a fixed order: questions, the discretization file's grid line and
 * periods, then the heads file's scan and the written table. Each table is sized only once the
 * answers or file lines giving its extents are read.
 */
#include "app/varneldbf.h"

#include "recio/connect.h"
#include "recio/report/report.h"

namespace varnel {

// A count below 1 counts as 0, so nrows 5 and ncols -2 give 0 cells, not -10.
std::int64_t Run::cells() const {
  const std::int64_t rows = nrows < 1 ? 0 : nrows;
  const std::int64_t cols = ncols < 1 ? 0 : ncols;
  return rows * cols;
}

std::int64_t Run::years() const {
  // Widened first so the difference cannot overflow: 2001 to 2010 gives 10, and an end before the
  // start gives 0.
  const std::int64_t count = std::int64_t{endyr} - bgnyr + 1;
  return count < 1 ? 0 : count;
}

void run_varnel() {
  recio::start_run();
  Run run;

  say_banner_and_ask_discretization(run);
  open_discretization(run);
  read_grid_line(run);
  run.nodes = std::int64_t{run.nlay} * run.nrows * run.ncols;
  echo_grid(run, 97);

  run.heads.allocate({run.ncols, run.nrows});
  run.node.allocate({run.ncols, run.nrows});
  run.tstep.allocate({run.nper});
  run.nstep.allocate({run.nper});
  run.cmpy.allocate({run.nper});
  run.chsstr.allocate({run.nper}, 2);
  run.chdate.allocate({run.nper}, 8);
  read_periods(run);

  ask_heads_and_years(run);
  // Modular, like the 32-bit value it stands for; the tables use years().
  run.numyrs = static_cast<std::int32_t>(std::int64_t{run.endyr} - run.bgnyr + 1);
  run.eheads.allocate({run.ncols, run.nrows, run.years()});
  run.chyr.allocate({run.years()}, kLabelLength);

  ask_output_and_echo(run);
  open_heads(run);
  say_skip_notice();
  pass_leading_pairs(run);
  ask_month(run);
  form_year_labels(run);
  scan_heads(run);

  say_write_notice(run);
  write_head_table(run);
  // The run ends here through recio::stop_string.
  recio::stop_string(nullptr, 0);
}

}  // namespace varnel
