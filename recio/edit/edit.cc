// recio/edit/edit.cc: the editors' dispatch to the editing paths.
#include "recio/edit/edit.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "recio/edit/vector.h"
#include "recio/edit/words.h"

namespace recio {
namespace {

// The path forced by a test or benchmark, or kNotForced. Constant-initialized,
// so editors called during the start of the process see it.
constexpr std::uint8_t kNotForced = 0xFF;
constinit std::atomic<std::uint8_t> forced_path{kNotForced};

// The paths this processor runs, slowest first: the scalar editors always,
// the word path on a little-endian processor, the vector path with AVX2.
struct Runnable {
  std::array<EditPath, 3> paths{};
  std::size_t count = 0;
};

const Runnable& runnable() {
  static const Runnable paths = [] {
    Runnable r;
    r.paths[r.count++] = EditPath::kScalar;
    if (kWordTexts) r.paths[r.count++] = EditPath::kWords;
    if (kWordTexts && vector_editing_runs()) r.paths[r.count++] = EditPath::kVector;
    return r;
  }();
  return paths;
}

// The path of a run or a column.
EditPath column_path() {
  const std::uint8_t forced = forced_path.load(std::memory_order_relaxed);
  if (forced != kNotForced) return static_cast<EditPath>(forced);
  return vector_editing_runs() ? EditPath::kVector : EditPath::kWords;
}

// The editors of single fields: the word path's unless the scalar path is
// forced (the vector path edits single fields as the word path does). Kept
// as pointers so that a call costs one load and one jump more.
constinit std::atomic<char* (*)(char*, float, int, int)> real_field_editor{
    &edit_real_field_words};
constinit std::atomic<char* (*)(char*, std::int32_t, int, int)> integer_field_editor{
    &edit_integer_field_words};

}  // namespace

std::span<const EditPath> runnable_edit_paths() {
  const Runnable& r = runnable();
  return {r.paths.data(), r.count};
}

void force_edit_path(EditPath path) {
  bool runs = false;
  for (const EditPath p : runnable_edit_paths()) runs = runs || p == path;
  if (!runs) std::abort();  // a test or benchmark asked for what cannot run here
  forced_path.store(static_cast<std::uint8_t>(path), std::memory_order_relaxed);
  const bool scalar = path == EditPath::kScalar;
  real_field_editor.store(scalar ? &edit_real_field_scalar : &edit_real_field_words,
                          std::memory_order_relaxed);
  integer_field_editor.store(scalar ? &edit_integer_field_scalar : &edit_integer_field_words,
                             std::memory_order_relaxed);
}

EditPath edit_path() {
  const std::uint8_t forced = forced_path.load(std::memory_order_relaxed);
  return forced != kNotForced ? static_cast<EditPath>(forced) : runnable_edit_paths().back();
}

const char* edit_path_name(EditPath path) {
  switch (path) {
    case EditPath::kScalar: return "Scalar";
    case EditPath::kWords: return "Words";
    case EditPath::kVector: return "Vector";
  }
  return "?";
}

char* edit_integer_field(char* out, std::int32_t value, int w, int m) {
  return integer_field_editor.load(std::memory_order_relaxed)(out, value, w, m);
}

char* edit_real_field(char* out, float value, int w, int d) {
  return real_field_editor.load(std::memory_order_relaxed)(out, value, w, d);
}

char* edit_real_fields(char* out, const float* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d) {
  switch (column_path()) {
    case EditPath::kVector: return edit_real_fields_vector(out, first, count, stride, w, d);
    case EditPath::kWords: return edit_real_fields_words(out, first, count, stride, w, d);
    case EditPath::kScalar: break;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out = edit_real_field_scalar(out, first[static_cast<std::ptrdiff_t>(i) * stride], w, d);
  }
  return out;
}

void edit_real_field_column(char* out, std::ptrdiff_t step, const float* values,
                            std::size_t count, int w, int d) {
  switch (column_path()) {
    case EditPath::kVector: return edit_real_field_column_vector(out, step, values, count, w, d);
    case EditPath::kWords: return edit_real_field_column_words(out, step, values, count, w, d);
    case EditPath::kScalar: break;
  }
  for (std::size_t i = 0; i < count; ++i, out += step) {
    edit_real_field_scalar(out, values[i], w, d);
  }
}

void edit_integer_field_column(char* out, std::ptrdiff_t step, const std::int32_t* values,
                               std::size_t count, int w, int m) {
  switch (column_path()) {
    case EditPath::kVector:
      return edit_integer_field_column_vector(out, step, values, count, w, m);
    case EditPath::kWords: return edit_integer_field_column_words(out, step, values, count, w, m);
    case EditPath::kScalar: break;
  }
  for (std::size_t i = 0; i < count; ++i, out += step) {
    edit_integer_field_scalar(out, values[i], w, m);
  }
}

}  // namespace recio
