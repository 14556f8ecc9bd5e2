// app/heads/varnel_reading.cc: the size check of varnel's tables.
#include "app/heads/varnel_reading.h"

#include <cstdint>

#include "recio/run.h"

namespace varnel {
namespace {

// kMaxElements is the largest 32-bit signed integer, the bound on the element count; kMaxBytes is
// the largest 32-bit unsigned integer, the bound on the byte size.
constexpr std::int64_t kMaxElements = 2147483647;
constexpr std::uint64_t kMaxBytes = 4294967295;

}  // namespace

std::optional<std::size_t> table_bytes(std::initializer_list<std::int64_t> extents,
                                       std::size_t element_size) {
  std::int64_t count = 1;
  for (std::int64_t extent : extents) {
    if (extent < 1) extent = 0;
    // Dividing before multiplying stops count from overflowing. For {50000, 50000}, 50000 >
    // 2147483647 / 50000 = 42949 fails the check. A zero extent skips the test and makes every
    // later product 0.
    if (extent != 0 && count > kMaxElements / extent) return std::nullopt;
    count *= extent;
  }
  // Here count is at most kMaxElements, so the product cannot wrap in 64 bits for any element size
  // below 2^32.
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * element_size;
  if (bytes > kMaxBytes) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

std::size_t checked_table_bytes(std::initializer_list<std::int64_t> extents,
                                std::size_t element_size) {
  const std::optional<std::size_t> bytes = table_bytes(extents, element_size);
  // The message goes through a "%s" format, so it is printed as given.
  if (!bytes) recio::runtime_error("%s", kSizeCheckMessage);
  return *bytes;
}

}  // namespace varnel
