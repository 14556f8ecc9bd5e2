// recio/record_layout.cc: learning a record's layout and building records from it.
#include "recio/record_layout.h"

#include <cstring>

#include "recio/edit.h"

namespace recio {

void RecordLayout::clear() {
  fields_.clear();
  text_.clear();
  failed_ = false;
}

void RecordLayout::add_fields(std::size_t offset, std::size_t count, bool real, int width,
                              int digits) {
  if (count == 0) return;
  if (!fields_.empty()) {
    Fields& last = fields_.back();
    if (last.real == real && last.width == width && last.digits == digits &&
        last.offset + last.count * static_cast<std::size_t>(width) == offset) {
      last.count += count;
      return;
    }
  }
  fields_.push_back(Fields{offset, count, width, digits, real});
}

void RecordLayout::finish(const char* record, std::size_t length) {
  if (failed_) {
    clear();
    return;
  }
  text_.assign(record, length);
  text_ += "\r\n";
}

char* RecordLayout::build(char* out, const std::int32_t* integers, const float* reals,
                          std::ptrdiff_t stride) const {
  // Each stretch between fields is copied after the field before it, which
  // may have written a few characters past its end.
  const char* const text = text_.data();
  std::size_t at = 0;
  std::ptrdiff_t real = 0;
  for (const Fields& run : fields_) {
    std::memcpy(out + at, text + at, run.offset - at);
    char* field = out + run.offset;
    if (run.real) {
      edit_real_fields(field, reals + real * stride, run.count, stride, run.width, run.digits);
      real += static_cast<std::ptrdiff_t>(run.count);
    } else {
      for (std::size_t i = 0; i < run.count; ++i) {
        field = edit_integer_field(field, *integers++, run.width, run.digits);
      }
    }
    at = run.offset + run.count * static_cast<std::size_t>(run.width);
  }
  std::memcpy(out + at, text + at, text_.size() - at);
  return out + text_.size();
}

}  // namespace recio
