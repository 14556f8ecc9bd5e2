// recio/statement/free_form_items.h: the items of a free-form record. A line is
// a leading blank, the items separated by one blank (none between two
// texts); integers are right-aligned in fields of 11 characters, or as wide
// as their digits and sign when they need more. Internal to recio: the
// statements of recio/free_form_write.h and recio/write.h call these.
#pragma once

#include <cstdint>
#include <string_view>

#include "recio/statement/write_statement.h"

namespace recio {

// An integer of up to 128 bits, the magnitude high * 2^64 + low, of the
// free-form statement under way.
void free_form_wide_integer(FreeFormWrite& statement, bool negative, std::uint64_t high,
                            std::uint64_t low);
void free_form_integer(FreeFormWrite& statement, std::int64_t value);
// A text item of text.size() characters.
void free_form_text(FreeFormWrite& statement, std::string_view text);

}  // namespace recio
