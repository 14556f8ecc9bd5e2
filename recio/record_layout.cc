// recio/record_layout.cc: learning a record's layout and building records from it.
#include "recio/record_layout.h"

#include <cstring>

#include "recio/edit.h"

namespace recio {

void RecordLayout::clear() {
  fields_.clear();
  text_.clear();
  length_ = 0;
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
  length_ = text_.size();
  text_.append(kSlack, ' ');  // room for the last stretch's copy
}

namespace {

// Copies the `n` characters of a stretch between fields. A short one is
// copied as 16 characters: the text has kSlack characters beyond its end,
// and whatever lands past the stretch is written again by what follows it.
inline void copy_stretch(char* to, const char* from, std::size_t n) {
  if (n <= RecordLayout::kSlack) {
    std::memcpy(to, from, RecordLayout::kSlack);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

char* RecordLayout::build(char* out, const std::int32_t* integers, const float* reals,
                          std::ptrdiff_t stride) const {
  // Each stretch between fields is copied after the field before it, which
  // may have written a few characters past its end.
  const char* const text = text_.data();
  std::size_t at = 0;
  std::ptrdiff_t real = 0;
  for (const Fields& run : fields_) {
    copy_stretch(out + at, text + at, run.offset - at);
    char* const field = out + run.offset;
    if (run.real) {
      edit_real_fields(field, reals + real * stride, run.count, stride, run.width, run.digits);
      real += static_cast<std::ptrdiff_t>(run.count);
    } else {
      edit_integer_fields(field, integers, run.count, run.width, run.digits);
      integers += run.count;
    }
    at = run.offset + run.count * static_cast<std::size_t>(run.width);
  }
  copy_stretch(out + at, text + at, length_ - at);
  return out + length_;
}

}  // namespace recio
