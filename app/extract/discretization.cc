// app/extract/discretization.cc: the discretization file on unit 11.
#include "app/extract/discretization.h"

#include <string_view>

#include "app/extract/extract.h"
#include "recio/connect.h"
#include "recio/read.h"

namespace varnel::extract {
namespace {

using recio::read_integer_item;
using recio::read_real_item;
using recio::read_text_item;

void read_token_and_real(int line) {
  char token[16];
  float value = 0;
  recio::begin_free_form_read(kDisUnit, at(line));
  read_text_item(token, sizeof token);
  read_real_item(&value);
  recio::end_read();
}

// A read with no items passes over one whole line.
void pass_over_line(int line) {
  recio::begin_free_form_read(kDisUnit, at(line));
  recio::end_read();
}

}  // namespace

// The statements follow the file's layout in order; an open or read that fails ends the run inside
// recio.
Discretization read_discretization(const std::string& path) {
  Discretization dis;
  recio::open_unit(kDisUnit, path, recio::Form::kFormatted, at(kDisOpenLine));
  recio::begin_free_form_read(kDisUnit, at(kDisGridLine));
  for (std::int32_t* value : {&dis.nlay, &dis.nrows, &dis.ncols, &dis.nper, &dis.itmuni, &dis.lenuni}) {
    read_integer_item(value);
  }
  recio::end_read();
  float first = 0;
  recio::begin_free_form_read(kDisUnit, at(kDisGridLine + 1));
  read_real_item(&first);
  recio::end_read();
  read_token_and_real(kDisGridLine + 2);
  read_token_and_real(kDisGridLine + 3);
  pass_over_line(kDisGridLine + 4);
  pass_over_line(kDisGridLine + 5);

  // With nper below 1 no period line is read and periods stays empty.
  for (std::int32_t k = 1; k <= dis.nper; ++k) {
    Period period;
    float multiplier = 0;
    char flag[2];
    char word[8];
    recio::begin_free_form_read(kDisUnit, at(kDisPeriodLine));
    read_real_item(&period.length);
    read_integer_item(&period.steps);
    read_real_item(&multiplier);
    read_text_item(flag, sizeof flag);
    read_text_item(word, sizeof word);
    recio::end_read();
    // The flag is compared over its full 2 characters, so only "SS", "TR", "ss" and "tr" pass;
    // "Ss" fails.
    const std::string_view kind(flag, sizeof flag);
    if (kind != "SS" && kind != "TR" && kind != "ss" && kind != "tr") {
      fail_data(path + ": stress period " + std::to_string(k) + ": flag '" + std::string(kind) +
                "' is neither SS (steady) nor TR (transient)");
    }
    // "19950301" gives 1995-03-01; "19950230" fails, since February has at most 29 days.
    const auto date = parse_date_word(std::string_view(word, sizeof word));
    if (!date) {
      fail_data(path + ": stress period " + std::to_string(k) + ": date word '" +
                std::string(word, sizeof word) + "' is not a date YYYYMMDD");
    }
    period.steady = kind == "SS" || kind == "ss";
    period.start = *date;
    dis.periods.push_back(period);
  }
  recio::close_unit(kDisUnit, at(kDisCloseLine));
  return dis;
}

}  // namespace varnel::extract
