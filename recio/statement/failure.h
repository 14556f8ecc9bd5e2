// recio/statement/failure.h: a statement's failure turned into its report.
// Only the statements report; the layers below them hand back a status (a
// unit's UnitStatus, a record walk's WalkStatus, a parse's FormatFailure),
// and the statement that met it names its place here. Internal to recio.
#pragma once

#include <initializer_list>
#include <string_view>

#include "recio/binary/walk_status.h"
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

// The kind of report a read statement makes for `error` (not kNone); its
// default text is the message.
ErrorKind error_kind_of(WalkError error);

}  // namespace recio
