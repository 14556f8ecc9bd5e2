// recio/edit/kernels.h: the table through which the editors of edit.h reach
// an editing path. Each path has one table of kernels, one for each editor;
// the editors call through the table in force and nothing else decides which
// path edits. The fastest runnable table is put in force once, when the
// process starts; force_edit_path() puts another in force as one piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/edit/edit.h"

namespace recio {

// An editing path's kernels, with the contracts of the editors of the same
// names in edit.h.
struct EditKernels {
  EditPath path;
  char* (*integer_field)(char* out, std::int32_t value, int w, int m);
  char* (*real_field)(char* out, float value, int w, int d);
  char* (*real_fields)(char* out, const float* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d);
  void (*real_field_column)(char* out, std::ptrdiff_t step, const float* values,
                            std::size_t count, int w, int d);
  void (*integer_field_column)(char* out, std::ptrdiff_t step, const std::int32_t* values,
                               std::size_t count, int w, int m);
  // The 64-bit reals' editors of the same names.
  char* (*double_field)(char* out, double value, int w, int d);
  char* (*double_fields)(char* out, const double* first, std::size_t count,
                         std::ptrdiff_t stride, int w, int d);
  void (*double_field_column)(char* out, std::ptrdiff_t step, const double* values,
                              std::size_t count, int w, int d);
};

// The table the editors take now.
const EditKernels& edit_kernels();

// For tests: makes `kernels` the table of `path` for its lifetime, so that
// forcing `path` puts it in force; `path` in force now takes it at once. The
// table it replaces comes back after, and stays reachable through replaced().
// Made and undone while no other thread edits.
class EditKernelsOverride {
 public:
  EditKernelsOverride(EditPath path, const EditKernels& kernels);
  ~EditKernelsOverride();
  EditKernelsOverride(const EditKernelsOverride&) = delete;
  EditKernelsOverride& operator=(const EditKernelsOverride&) = delete;

  const EditKernels& replaced() const { return *replaced_; }

 private:
  EditPath path_;
  const EditKernels* kernels_;
  const EditKernels* replaced_;
};

}  // namespace recio
