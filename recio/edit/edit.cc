// recio/edit/edit.cc: the tables of the editing paths, the choice of the one
// in force, and the editors, which call through it.
#include "recio/edit/edit.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "recio/edit/kernels.h"
#include "recio/edit/vector.h"
#include "recio/edit/words.h"

namespace recio {
namespace {

// ------------------------------------------------------------ the tables

constexpr EditKernels kScalarKernels{
    .path = EditPath::kScalar,
    .integer_field = &edit_integer_field_scalar,
    .real_field = &edit_real_field_scalar,
    .real_fields = &edit_real_fields_scalar,
    .real_field_column = &edit_real_field_column_scalar,
    .integer_field_column = &edit_integer_field_column_scalar,
    .double_field = &edit_real_field_scalar,
    .double_fields = &edit_real_fields_scalar,
    .double_field_column = &edit_real_field_column_scalar,
};
constexpr EditKernels kWordKernels{
    .path = EditPath::kWords,
    .integer_field = &edit_integer_field_words,
    .real_field = &edit_real_field_words,
    .real_fields = &edit_real_fields_words,
    .real_field_column = &edit_real_field_column_words,
    .integer_field_column = &edit_integer_field_column_words,
    .double_field = &edit_real_field_words,
    .double_fields = &edit_real_fields_words,
    .double_field_column = &edit_real_field_column_words,
};
// Single fields go the word path: eight lanes need a run or a column. So do
// 64-bit reals: four lanes of them would not pay for their exact products.
constexpr EditKernels kVectorKernels{
    .path = EditPath::kVector,
    .integer_field = &edit_integer_field_words,
    .real_field = &edit_real_field_words,
    .real_fields = &edit_real_fields_vector,
    .real_field_column = &edit_real_field_column_vector,
    .integer_field_column = &edit_integer_field_column_vector,
    .double_field = &edit_real_field_words,
    .double_fields = &edit_real_fields_words,
    .double_field_column = &edit_real_field_column_words,
};

constexpr std::size_t index(EditPath path) { return static_cast<std::size_t>(path); }

// Each path's table, by EditPath. Only EditKernelsOverride replaces one.
constinit std::array<const EditKernels*, 3> path_kernels{&kScalarKernels, &kWordKernels,
                                                         &kVectorKernels};

// ------------------------------------------------------ the table in force

// The paths this processor runs, slowest first: the scalar path always; the
// word path on a little-endian processor, which its word stores need; the
// vector path where the word path runs (it hands fields back to it) and the
// processor has AVX2.
struct Runnable {
  std::array<EditPath, 3> paths{};
  std::size_t count = 0;
};

const Runnable& runnable() {
  static const Runnable paths = [] {
    Runnable r;
    r.paths[r.count++] = EditPath::kScalar;
    if (kWordTexts) {
      r.paths[r.count++] = EditPath::kWords;
      if (vector_editing_runs()) r.paths[r.count++] = EditPath::kVector;
    }
    return r;
  }();
  return paths;
}

// The table the editors call through. It is the scalar table, which every
// processor runs, until the start of the process puts the fastest runnable
// table in its place, so that an edit made earlier in the start is right as
// well; after that only force_edit_path() and EditKernelsOverride change it.
// Loaded relaxed, once per call: a change seen late by another thread is
// harmless, every path gives the same characters.
constinit std::atomic<const EditKernels*> in_force{&kScalarKernels};

[[maybe_unused]] const bool fastest_in_force = [] {
  in_force.store(path_kernels[index(runnable_edit_paths().back())], std::memory_order_relaxed);
  return true;
}();

}  // namespace

const EditKernels& edit_kernels() { return *in_force.load(std::memory_order_relaxed); }

EditKernelsOverride::EditKernelsOverride(EditPath path, const EditKernels& kernels)
    : path_(path), kernels_(&kernels), replaced_(path_kernels[index(path)]) {
  path_kernels[index(path)] = kernels_;
  if (in_force.load(std::memory_order_relaxed) == replaced_) {
    in_force.store(kernels_, std::memory_order_relaxed);
  }
}

EditKernelsOverride::~EditKernelsOverride() {
  path_kernels[index(path_)] = replaced_;
  if (in_force.load(std::memory_order_relaxed) == kernels_) {
    in_force.store(replaced_, std::memory_order_relaxed);
  }
}

std::span<const EditPath> runnable_edit_paths() {
  const Runnable& r = runnable();
  return {r.paths.data(), r.count};
}

void force_edit_path(EditPath path) {
  bool runs = false;
  for (const EditPath p : runnable_edit_paths()) runs = runs || p == path;
  if (!runs) std::abort();  // a test or benchmark asked for what cannot run here
  in_force.store(path_kernels[index(path)], std::memory_order_relaxed);
}

EditPath edit_path() { return edit_kernels().path; }

const char* edit_path_name(EditPath path) {
  switch (path) {
    case EditPath::kScalar: return "Scalar";
    case EditPath::kWords: return "Words";
    case EditPath::kVector: return "Vector";
  }
  return "?";
}

// ------------------------------------------------------------ the editors

char* edit_integer_field(char* out, std::int32_t value, int w, int m) {
  return edit_kernels().integer_field(out, value, w, m);
}

char* edit_real_field(char* out, float value, int w, int d) {
  return edit_kernels().real_field(out, value, w, d);
}

char* edit_real_fields(char* out, const float* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d) {
  return edit_kernels().real_fields(out, first, count, stride, w, d);
}

void edit_real_field_column(char* out, std::ptrdiff_t step, const float* values,
                            std::size_t count, int w, int d) {
  edit_kernels().real_field_column(out, step, values, count, w, d);
}

void edit_integer_field_column(char* out, std::ptrdiff_t step, const std::int32_t* values,
                               std::size_t count, int w, int m) {
  edit_kernels().integer_field_column(out, step, values, count, w, m);
}

char* edit_real_field(char* out, double value, int w, int d) {
  return edit_kernels().double_field(out, value, w, d);
}

char* edit_real_fields(char* out, const double* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d) {
  return edit_kernels().double_fields(out, first, count, stride, w, d);
}

void edit_real_field_column(char* out, std::ptrdiff_t step, const double* values,
                            std::size_t count, int w, int d) {
  edit_kernels().double_field_column(out, step, values, count, w, d);
}

}  // namespace recio
