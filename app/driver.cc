// app/driver.cc: the run's stages in their fixed order.
#include "app/driver.h"

#include <string>
#include <string_view>

#include "recio/run.h"

namespace varnel {
namespace {

// The exact product of three 32-bit integers: up to 93 bits and a sign.
recio::WideInteger exact_product(std::int32_t a, std::int32_t b, std::int32_t c) {
  const auto magnitude = [](std::int32_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  };
  const std::uint64_t ab = magnitude(a) * magnitude(b);  // below 2^62
  const std::uint64_t m = magnitude(c);                   // at most 2^31
  const std::uint64_t low = (ab & 0xFFFFFFFF) * m;
  const std::uint64_t high = (ab >> 32) * m;  // in units of 2^32
  recio::WideInteger product;
  product.low = low + (high << 32);
  product.high = (high >> 32) + (product.low < low ? 1 : 0);
  const bool zero = product.low == 0 && product.high == 0;
  product.negative = !zero && ((a < 0) != (b < 0)) != (c < 0);
  return product;
}

}  // namespace

std::int64_t Run::cells() const {
  const std::int64_t rows = nrows < 1 ? 0 : nrows;
  const std::int64_t cols = ncols < 1 ? 0 : ncols;
  return rows * cols;
}

std::int64_t Run::years() const {
  const std::int64_t count = std::int64_t{endyr} - bgnyr + 1;
  return count < 1 ? 0 : count;
}

void run_varnel() {
  recio::start_run();
  Run run;

  say_banner_and_ask_discretization(run);
  open_discretization(run);
  read_grid_line(run);
  run.nodes = exact_product(run.nlay, run.nrows, run.ncols);
  echo_grid(run, 97);

  run.heads.allocate({run.ncols, run.nrows});
  run.node.allocate({run.ncols, run.nrows});
  allocate_period_tables(run);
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
  // Shown only where the console window closes as the run ends.
  std::string_view table(run.out_name, kOutNameLength);
  table = table.substr(0, table.find_last_not_of(' ') + 1);
  recio::end_run("The table is in " + std::string(table) + ".");
}

}  // namespace varnel
