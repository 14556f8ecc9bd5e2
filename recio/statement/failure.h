// recio/statement/failure.h: a statement's failure turned into its report,
// here and nowhere else. Only the statements report; the layers below them
// hand back a status (a unit's UnitStatus, a record walk's WalkStatus, a
// format's FormatFailure, a free-form read's ReadFailure, an open's error
// number), and the statement that met it hands it here with its place.
// Checks of recio's own invariants end in internal_error() where they are.
// Internal to recio.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "recio/binary/walk_status.h"
#include "recio/format/format.h"
#include "recio/input/free_form_read.h"
#include "recio/report/report.h"
#include "recio/units/units.h"

namespace recio {

// A statement at `context` failed: its report, with the unit's file name
// from the table (see recio/report/report.h).
[[noreturn]] void generate_error(const StatementContext& context, ErrorKind kind,
                                 const char* message = nullptr);
[[noreturn]] void generate_error(const StatementContext& context, ErrorKind kind,
                                 std::initializer_list<std::string_view> message);
[[noreturn]] void internal_error(const StatementContext* context, const char* message);

// The unit refused the statement's transfer in `direction`: "Cannot read
// from file opened for WRITE" / "Cannot write to file opened for READ".
[[noreturn]] void report_direction(const StatementContext& context, Direction direction);
// The statement at `context` met the failed system call of `status`, which
// is reported at the statement whose record met it.
[[noreturn]] void report_unit_failure(const StatementContext& context, const UnitStatus& status);
// The statement at `context` cannot have the memory it needs.
[[noreturn]] void report_no_memory(const StatementContext& context);
// The system call of the statement at `context` failed with `error`.
[[noreturn]] void report_os_failure(const StatementContext& context, int error);
// OPEN of `path` failed with the system's `error`. The path is shown up to
// its first NUL, where the system's view of it ends.
[[noreturn]] void report_open_failure(const StatementContext& context, int error,
                                      std::string_view path);

// A step through binary records ended with `status` (not ok).
[[noreturn]] void report_walk_failure(const StatementContext& context, const WalkStatus& status);
// The text that report carries, for a walk that hands its status back
// rather than report it.
const char* walk_failure_message(const WalkStatus& status);

// The format `format` cannot go on at its character `at`, for `message`.
[[noreturn]] void report_format_error(const StatementContext& context, std::string_view message,
                                      std::string_view format, std::size_t at);
// The parse of `format` failed.
[[noreturn]] void report_format_failure(const StatementContext& context,
                                        const FormatFailure& failure, std::string_view format);

// A free-form read failed with `failure`, other than at the end of the file.
[[noreturn]] void report_read_failure(const StatementContext& context,
                                      const ReadFailure& failure);

}  // namespace recio
