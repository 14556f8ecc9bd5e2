// recio/format/record_layout.cc: learning a record's layout and building records from it.
#include "recio/format/record_layout.h"

#include <cstring>

#include "recio/edit/edit.h"

namespace recio {
namespace {

// A stretch of up to this many characters is copied as this many, and the
// learned text has this many blanks after its end for the last one.
constexpr std::size_t kCopyWidth = 16;

// Copies the `n` characters of a stretch between fields, a short one as
// kCopyWidth characters when that stays before `limit`: whatever lands past
// the stretch is written again by what follows it.
inline void copy_stretch(char* to, const char* from, std::size_t n, const char* limit) {
  if (n <= kCopyWidth && kCopyWidth <= static_cast<std::size_t>(limit - to)) {
    std::memcpy(to, from, kCopyWidth);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

void RecordLayout::clear() {
  fields_.clear();
  stretches_.clear();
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
  text_.append(kCopyWidth, ' ');
  std::size_t at = 0;
  const auto stretch_to = [&](std::size_t end) {
    if (end > at) stretches_.push_back(Stretch{at, end - at});
  };
  for (const Fields& run : fields_) {
    stretch_to(run.offset);
    at = run.offset + run.count * static_cast<std::size_t>(run.width);
  }
  stretch_to(length_);
}

char* RecordLayout::build(char* out, std::size_t count, const std::int32_t* integers,
                          std::ptrdiff_t integer_stride, const float* reals,
                          std::ptrdiff_t real_stride) const {
  return build_records(out, count, integers, integer_stride, reals, real_stride);
}

char* RecordLayout::build(char* out, std::size_t count, const std::int32_t* integers,
                          std::ptrdiff_t integer_stride, const double* reals,
                          std::ptrdiff_t real_stride) const {
  return build_records(out, count, integers, integer_stride, reals, real_stride);
}

template <class Real>
char* RecordLayout::build_records(char* out, std::size_t count, const std::int32_t* integers,
                                  std::ptrdiff_t integer_stride, const Real* reals,
                                  std::ptrdiff_t real_stride) const {
  // First the stretches, record by record: each is copied after the one
  // before it, which may have written a few characters past its end (into a
  // field, or the next record's first characters). Then each field down the
  // column of records; fields write nothing outside themselves.
  // The layout is read through locals: the records' characters could
  // otherwise be any of its members, to be read again after every store.
  const char* const text = text_.data();
  const std::size_t length = length_;
  const Stretch* const first_stretch = stretches_.data();
  const Stretch* const end_stretch = first_stretch + stretches_.size();
  char* const end = out + count * length;
  if (end_stretch - first_stretch == 1 && first_stretch->length <= kCopyWidth) {
    // One short stretch, such as the record's end: kCopyWidth characters
    // wherever they stay inside the records, then the stretch alone.
    const char* const from = text + first_stretch->offset;
    char* to = out + first_stretch->offset;
    for (; to < end && static_cast<std::size_t>(end - to) >= kCopyWidth; to += length) {
      std::memcpy(to, from, kCopyWidth);
    }
    for (; to < end; to += length) std::memcpy(to, from, first_stretch->length);
  } else {
    for (char* record = out; record < end; record += length) {
      for (const Stretch* stretch = first_stretch; stretch != end_stretch; ++stretch) {
        copy_stretch(record + stretch->offset, text + stretch->offset, stretch->length, end);
      }
    }
  }
  const auto step = static_cast<std::ptrdiff_t>(length);
  std::ptrdiff_t integer = 0;
  std::ptrdiff_t real = 0;
  for (const Fields& run : fields_) {
    char* field = out + run.offset;
    for (std::size_t k = 0; k < run.count; ++k, field += run.width) {
      if (run.real) {
        edit_real_field_column(field, step, reals + real++ * real_stride, count, run.width,
                               run.digits);
      } else {
        edit_integer_field_column(field, step, integers + integer++ * integer_stride, count,
                                  run.width, run.digits);
      }
    }
  }
  return end;
}

}  // namespace recio
