// app/extract/heads.h: the second walk over the heads file, once the shared
// index (app/heads/index.h) has chosen the pairs to take: it reads their
// arrays, checking that each pair's header and array record are still what
// the first walk read, and passes over the rest. Every failure ends the
// program naming the file, the pair and the byte offset (status 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/heads/index.h"

namespace varnel::extract {

// Where a taken pair's array goes: the grid's heads, as 4-byte or 8-byte
// reals.
struct Take {
  const PairRecord* record = nullptr;
  void* target = nullptr;
};

// The arrays of `takes` (in increasing pair order) into their targets,
// converted to the table's precision.
void read_takes(const std::string& path, std::int64_t cells, std::int64_t head_bytes, bool table_double,
                const std::vector<Take>& takes);

}  // namespace varnel::extract
