// recio/statement/failure.cc: a statement's failure turned into its report.
#include "recio/statement/failure.h"

#include <cerrno>

namespace recio {

void generate_error(const StatementContext& context, ErrorKind kind, const char* message) {
  generate_error(locus_of(context), kind, message);
}

void generate_error(const StatementContext& context, ErrorKind kind,
                    std::initializer_list<std::string_view> message) {
  generate_error(locus_of(context), kind, message);
}

void internal_error(const StatementContext* context, const char* message) {
  if (context == nullptr) internal_error(message);
  const Locus locus = locus_of(*context);
  internal_error(&locus, message);
}

void report_direction(const StatementContext& context, Direction direction) {
  generate_error(context, ErrorKind::kDirection,
                 direction == Direction::kRead ? "Cannot read from file opened for WRITE"
                                               : "Cannot write to file opened for READ");
}

void report_unit_failure(const StatementContext& context, const UnitStatus& status) {
  errno = status.os_error;
  generate_error(StatementContext{context.unit, status.met_at}, ErrorKind::kOs);
}

void report_no_memory(const StatementContext& context) {
  errno = ENOMEM;
  generate_error(context, ErrorKind::kOs);
}

ErrorKind error_kind_of(WalkError error) {
  switch (error) {
    case WalkError::kEndOfFile: return ErrorKind::kEndOfFile;
    case WalkError::kBadMarker: return ErrorKind::kBadMarker;
    case WalkError::kCutShort: return ErrorKind::kCutShort;
    case WalkError::kShortRecord: return ErrorKind::kShortRecord;
    case WalkError::kNone:
    case WalkError::kOs: break;
  }
  return ErrorKind::kOs;
}

}  // namespace recio
