// recio/write_lines.h: a run of lines of one fixed format written by one call,
// as a program writes a table: every line the same kinds of items, some
// integer items and then some real items. The call gives exactly what one
// fixed-format statement per line gives (the same bytes in the same system
// writes, a failure reported at the same line with the same report); how the
// lines are made is the library's business. The caller owns the items and
// keeps them unchanged until the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recio/report/location.h"

namespace recio {

// The items of the lines: line n has integer_count() integer items, then
// real_count() real items, all 32-bit or all 64-bit, real item j of line n
// being reals()[n + j * real_stride()] (or double_reals()[...]).
class LineItems {
 public:
  // At most kMostIntegerItems integer items a line; `reals` may be null when
  // there are no real items.
  static constexpr std::size_t kMostIntegerItems = 4096;
  LineItems(std::size_t integer_count, const float* reals, std::size_t real_count,
            std::ptrdiff_t real_stride)
      : integer_count_(integer_count),
        reals_(reals),
        real_count_(real_count),
        real_stride_(real_stride) {}
  LineItems(std::size_t integer_count, const double* reals, std::size_t real_count,
            std::ptrdiff_t real_stride)
      : integer_count_(integer_count),
        double_reals_(reals),
        real_count_(real_count),
        real_stride_(real_stride) {}
  virtual ~LineItems() = default;

  // Puts integer item j of line first + i at out[i + j * column], for every
  // i below `count` and j below integer_count(); writes nothing else. Called
  // from several threads at once, for different lines: it must change
  // nothing that another call reads, and must not end the run.
  virtual void integers(std::size_t first, std::size_t count, std::int32_t* out,
                        std::size_t column) const = 0;

  std::size_t integer_count() const { return integer_count_; }
  // The 32-bit real items, or null when they are 64-bit (or there are none).
  const float* reals() const { return reals_; }
  // The 64-bit real items, or null when they are 32-bit (or there are none).
  const double* double_reals() const { return double_reals_; }
  std::size_t real_count() const { return real_count_; }
  std::ptrdiff_t real_stride() const { return real_stride_; }

 private:
  std::size_t integer_count_;
  const float* reals_ = nullptr;
  const double* double_reals_ = nullptr;
  std::size_t real_count_;
  std::ptrdiff_t real_stride_;
};

// Writes lines [0, lines) on the connected formatted `unit`, line n as the
// statement begin_formatted_write(unit, format, where), its integer items
// by write_integer_item(), its real items by write_real_items() (or
// write_double_items()), end_write().
// Every failure ends the run with the report that statement would give.
void write_lines(int unit, std::string_view format, std::size_t lines, const LineItems& items,
                 const Location& where);

}  // namespace recio
