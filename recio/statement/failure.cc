// recio/statement/failure.cc: a statement's failure turned into its report.
#include "recio/statement/failure.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "recio/sys/names.h"

namespace recio {
namespace {

// The kind of report a step through binary records makes for `error` (not
// kNone); its default text is the message.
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

}  // namespace

void generate_error(const StatementContext& context, ErrorKind kind, const char* message) {
  generate_error(locus_of(context), kind, message);
}

void generate_error(const StatementContext& context, ErrorKind kind,
                    std::initializer_list<std::string_view> message) {
  generate_error(locus_of(context), kind, message);
}

void internal_error(const StatementContext* context, const char* message) {
  // internal_error(message) never returns, so a null context never reaches the dereference below.
  if (context == nullptr) internal_error(message);
  // locus_of pairs the statement's place with the unit's file name. The Locus lives on this frame
  // only while the report is written.
  const Locus locus = locus_of(*context);
  internal_error(&locus, message);
}

void report_direction(const StatementContext& context, Direction direction) {
  generate_error(context, ErrorKind::kDirection,
                 direction == Direction::kRead ? "Cannot read from file opened for WRITE"
                                               : "Cannot write to file opened for READ");
}

void report_unit_failure(const StatementContext& context, const UnitStatus& status) {
  // With kOs and no message, the report's text is strerror(errno) as it is at the call, so errno
  // must carry the unit's recorded system error first.
  errno = status.os_error;
  // The place is status.met_at, the statement whose record met the failure, not necessarily
  // context's own place.
  generate_error(StatementContext{context.unit, status.met_at}, ErrorKind::kOs);
}

void report_no_memory(const StatementContext& context) {
  // The kOs default text then gives the system's out-of-memory description, and nothing is
  // allocated to build it.
  errno = ENOMEM;
  generate_error(context, ErrorKind::kOs);
}

void report_os_failure(const StatementContext& context, int error) {
  errno = error;
  generate_error(context, ErrorKind::kOs);
}

// EWOULDBLOCK comes only from an open that holds its file. The text is never
// put together in memory.
void report_open_failure(const StatementContext& context, int error, std::string_view path) {
  // Cuts at the first NUL: "a.dat\0x" shows as 'a.dat'.
  path = path.substr(0, path.find('\0'));
  // No break is needed: each generate_error call is noreturn, so no case falls into the next.
  switch (error) {
    case ENOENT: generate_error(context, ErrorKind::kOs, {"File '", path, "' does not exist"});
    case EACCES:
      generate_error(context, ErrorKind::kOs, {"Permission denied trying to open file '", path, "'"});
    case EISDIR: generate_error(context, ErrorKind::kOs, {"'", path, "' is a directory"});
    case EWOULDBLOCK:
      generate_error(context, ErrorKind::kOs,
                     {"Output file '", path, "' is in use by another run or program"});
    default:
      // When open_failure_names_path() holds, the text quotes the path; otherwise the call below
      // reports the system's text alone.
      if (open_failure_names_path()) {
        generate_error(context, ErrorKind::kOs,
                       {"Cannot open file '", path, "': ", std::strerror(error)});
      }
      generate_error(context, ErrorKind::kOs, std::strerror(error));
  }
}

void report_walk_failure(const StatementContext& context, const WalkStatus& status) {
  // Only kOs carries a system error; every other kind has a fixed default text.
  if (status.error == WalkError::kOs) errno = status.os_error;
  generate_error(context, error_kind_of(status.error));
}

const char* walk_failure_message(const WalkStatus& status) {
  // As in the report, errno is set so that translate_error(kOs) yields that error's text. The
  // caller's errno is changed as a side effect.
  if (status.error == WalkError::kOs) errno = status.os_error;
  return translate_error(error_kind_of(status.error));
}

void report_format_error(const StatementContext& context, std::string_view message,
                         std::string_view format, std::size_t at) {
  // Fixed-size stack buffer filled by format_error_text, so the report path does not allocate.
  char text[kFormatMessageSize];
  format_error_text(message, format, at, text);
  generate_error(context, ErrorKind::kFormat, text);
}

void report_format_failure(const StatementContext& context, const FormatFailure& failure,
                           std::string_view format) {
  report_format_error(context, parse_message(failure), format, failure.at);
}

void report_read_failure(const StatementContext& context, const ReadFailure& failure) {
  // read_failure_text fills this zeroed stack buffer, and its result is the message the report
  // carries.
  std::array<char, 160> text{};
  generate_error(context, ErrorKind::kBadValue, read_failure_text(failure, text));
}

}  // namespace recio
