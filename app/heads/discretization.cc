// app/heads/discretization.cc: the discretization file's statements.
#include "app/heads/discretization.h"

#include "recio/connect.h"
#include "recio/read.h"

namespace varnel {
namespace {

using recio::read_integer_item;
using recio::read_real_item;
using recio::read_text_item;

// Reads a word of up to 16 characters and a real from the line, then drops both. The read moves
// past the line, and a line that cannot be read is reported at this statement's location.
void read_word_and_real(const DisStatements& at, int line) {
  char word[16];
  float value = 0;
  recio::begin_free_form_read(at.unit, at.at(line));
  read_text_item(word, sizeof word);
  read_real_item(&value);
  recio::end_read();
}

void pass_over_line(const DisStatements& at, int line) {
  recio::begin_free_form_read(at.unit, at.at(line));
  recio::end_read();
}

}  // namespace

void open_discretization(std::string_view name, const DisStatements& at) {
  recio::open_unit(at.unit, name, recio::Form::kFormatted, at.at(at.open));
}

GridLine read_grid_line(const DisStatements& at) {
  GridLine g;
  recio::begin_free_form_read(at.unit, at.at(at.grid));
  // The brace list of six pointers fills `g`'s fields in the grid line's order, one integer item
  // each.
  for (std::int32_t* value : {&g.nlay, &g.nrows, &g.ncols, &g.nper, &g.itmuni, &g.lenuni}) {
    read_integer_item(value);
  }
  recio::end_read();
  return g;
}

void read_periods(std::int32_t nper, const DisStatements& at, PeriodReader& reader) {
  float first = 0;
  // Each line before the stress periods is announced with period -1. The first real is read and
  // not kept.
  reader.before(at.first_value, -1);
  recio::begin_free_form_read(at.unit, at.at(at.first_value));
  read_real_item(&first);
  recio::end_read();
  reader.before(at.first_word, -1);
  read_word_and_real(at, at.first_word);
  reader.before(at.second_word, -1);
  read_word_and_real(at, at.second_word);
  reader.before(at.first_skip, -1);
  pass_over_line(at, at.first_skip);
  reader.before(at.second_skip, -1);
  pass_over_line(at, at.second_skip);

  for (std::int32_t k = 0; k < nper; ++k) {
    reader.before(at.period, k);
    // items(k) must come before the read, because it supplies the five addresses the items land
    // in. For PeriodsKept, that is a fresh row appended to the table, so row k holds stress period
    // k.
    const PeriodItems items = reader.items(k);
    recio::begin_free_form_read(at.unit, at.at(at.period));
    read_real_item(items.length);
    read_integer_item(items.steps);
    read_real_item(items.multiplier);
    read_text_item(items.flag, 2);
    read_text_item(items.date, 8);
    recio::end_read();
    reader.read(k);
  }
  reader.before(at.close, -1);
  recio::close_unit(at.unit, at.at(at.close));
}

PeriodItems PeriodsKept::items(std::int32_t) {
  StressPeriod& p = periods_.list.emplace_back();
  // The pointers returned below point into the vector's newest element, so they are valid only
  // until the next emplace_back. read_periods uses them within the same iteration.
  p.flag.fill(' ');
  p.date.fill(' ');
  return {&p.length, &p.steps, &p.multiplier, p.flag.data(), p.date.data()};
}

Discretization read_discretization(std::string_view name, const DisStatements& at) {
  Discretization dis;
  open_discretization(name, at);
  dis.grid = read_grid_line(at);
  // The time unit travels with the periods table, since the calendar's spans depend on it.
  dis.periods.itmuni = dis.grid.itmuni;
  PeriodsKept kept(dis.periods);
  read_periods(dis.grid.nper, at, kept);
  return dis;
}

}  // namespace varnel
