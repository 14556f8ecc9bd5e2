// app/heads/varnel_reading.h: how varnel reads its files, as far as another
// program must know it to foretell what varnel does: the units and location
// numbers of its statements on the discretization and heads files, the
// lengths of the names it takes, and the size check of the tables it
// allocates. varnel's run is built on these, and varnel-info foretells its
// reports by them, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "app/heads/discretization.h"
#include "recio/run.h"  // recio::Location

namespace varnel {

inline constexpr char kSourceName[] = "varneldbf";

// The location of varnel's statement at location number `line`.
constexpr recio::Location at(int line) { return {kSourceName, line}; }

inline constexpr int kConsoleIn = 5;
inline constexpr int kConsoleOut = 6;
inline constexpr int kHeadsUnit = 10;
inline constexpr int kTextUnit = 11;  // the discretization file, later the table

// The heads file's read statements.
inline constexpr int kLeadingHeaderLine = 148;
inline constexpr int kLeadingArrayLine = 149;
inline constexpr int kScanHeaderLine = 162;
inline constexpr int kScanArrayLine = 163;

// The discretization file's statements and their location numbers.
inline constexpr DisStatements kVarnelDis{kSourceName, kTextUnit, 90, 94, 110, 111, 112, 113, 114, 116, 118};

inline constexpr std::size_t kDisNameLength = 128;
inline constexpr std::size_t kHeadsNameLength = 200;
inline constexpr std::size_t kOutNameLength = 128;

// The table's size in bytes for `extents` (each below 1 counting as 0) of
// elements of `element_size` bytes; nothing when it fails the size check: a
// partial product of the extents exceeds 2147483647 or the size exceeds
// 4294967295 bytes.
std::optional<std::size_t> table_bytes(std::initializer_list<std::int64_t> extents,
                                       std::size_t element_size);
// table_bytes(), ending the run with the size-check report when it fails.
std::size_t checked_table_bytes(std::initializer_list<std::int64_t> extents,
                                std::size_t element_size);
// The size-check report's message.
inline constexpr char kSizeCheckMessage[] =
    "Integer overflow when calculating the amount of memory to allocate";

}  // namespace varnel
