// recio/edit/vector.h: the vector path. Runs and columns of short F fields
// and columns of short I fields are edited eight at a time with the AVX2
// instructions; a group of eight that holds a value without a short text, and
// every other field, goes the word path. The same characters as the scalar
// editors; contracts as the editors of the same names in edit.h. The code is
// compiled for AVX2 with target attributes, so the program still runs on
// processors without it: call these only when vector_editing_runs(). Pure,
// allocation-free and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recio {

// True when this program has the vector path and this processor can run it.
bool vector_editing_runs();

char* edit_real_fields_vector(char* out, const float* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d);
void edit_real_field_column_vector(char* out, std::ptrdiff_t step, const float* values,
                                   std::size_t count, int w, int d);
void edit_integer_field_column_vector(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                      std::size_t count, int w, int m);

}  // namespace recio
