// recio/report/item_type.h: the types of a statement's items, and their names
// in the reports of a transfer that met an item of another type.
#pragma once

#include <cstdint>

namespace recio {

// kNone is the type of a free-form null value.
enum class ItemType : std::uint8_t { kNone, kInteger, kReal, kCharacter };

constexpr const char* item_type_name(ItemType type) {
  switch (type) {
    case ItemType::kInteger: return "INTEGER";
    case ItemType::kReal: return "REAL";
    case ItemType::kCharacter: return "CHARACTER";
    case ItemType::kNone: break;
  }
  return "NONE";
}

}  // namespace recio
