// recio/report/report.cc: the reports. Each one claims the report guard,
// quiets the run, writes its text in one write and ends the run.
#include "recio/report/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recio/report/report_text.h"
#include "recio/report/signals.h"
#include "recio/sys/os.h"

namespace recio {
namespace {

constexpr std::size_t kPieceSize = 512;  // a formatted piece is cut at one less

// Set by the first report; a report that finds it set aborts instead.
volatile std::sig_atomic_t report_under_way = 0;
RunEnding run_ending;

// Claims the report guard, or ends in the nested-failure abort; then stops
// the run's other threads. errno is kept for the report's own use.
void enter_report() {
  if (report_under_way) sys_abort();
  report_under_way = 1;
  const int saved = errno;
  if (run_ending.quiet != nullptr) run_ending.quiet();
  errno = saved;
}

[[noreturn]] void end_after_report(int status) {
  if (run_ending.finish != nullptr) run_ending.finish(status);
  os().exit(status);
  std::exit(status);  // a replaced exit that returns still ends here
}

// The report's text into a string, for report_text().
class StringText {
 public:
  StringText& add(std::string_view piece) {
    text_ += piece;
    return *this;
  }
  StringText& add_integer(std::int64_t value) { return add(std::to_string(value)); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The location line of `locus` (nothing without a source name), into a
// ReportText on a report's path or a StringText for report_text().
template <class Text>
void add_locus(Text& text, const Locus& locus) {
  const StatementContext& context = locus.context;
  if (context.where.source == nullptr) return;
  text.add("At line ").add_integer(context.where.line).add(" of file ").add(context.where.source);
  if (context.unit > 0) {
    text.add(" (unit = ").add_integer(context.unit);
    const std::string_view name = locus.file_name.substr(0, locus.file_name.find('\0'));
    if (!name.empty()) text.add(", file = '").add(name).add("'");
    text.add(")");
  }
  text.add("\n");
}

// A printf-style piece, cut to the piece size.
void add_formatted(ReportText& text, const char* format, va_list values) {
  char piece[kPieceSize];
  const int n = std::vsnprintf(piece, sizeof piece, format, values);
  if (n <= 0) return;
  text.add(std::string_view(piece, std::min(static_cast<std::size_t>(n), sizeof piece - 1)));
}

}  // namespace

std::string report_text(const Locus& locus, std::string_view message) {
  StringText text;
  add_locus(text, locus);
  text.add(kErrorLabel).add(message).add("\n");
  return text.take();
}

void set_run_ending(const RunEnding& ending) { run_ending = ending; }

void clear_report_guard() { report_under_way = 0; }

const char* translate_error(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kEndOfRecord: return "End of record";
    case ErrorKind::kEndOfFile: return "End of file";
    case ErrorKind::kOs: return std::strerror(errno);
    case ErrorKind::kAlreadyOpen: return "File already opened in another unit";
    case ErrorKind::kFormat: return "FORMAT error";
    case ErrorKind::kDirection: return "Cannot perform this I/O operation in this direction";
    case ErrorKind::kBadMarker: return "Corrupt unformatted sequential file";
    case ErrorKind::kBadValue: return "Bad value during read";
    case ErrorKind::kShortRecord: return "I/O past end of record on unformatted file";
    case ErrorKind::kCutShort: return "Unformatted file structure has been corrupted";
  }
  return "Unknown error";
}

void generate_error(const Locus& locus, ErrorKind kind, const char* message) {
  if (message == nullptr) message = translate_error(kind);
  generate_error(locus, kind, {std::string_view(message)});
}

void generate_error(const Locus& locus, ErrorKind, std::initializer_list<std::string_view> message) {
  enter_report();
  {
    ReportText text;
    add_locus(text, locus);
    text.add(kErrorLabel);
    for (const std::string_view piece : message) text.add(piece);
    text.add("\n");
  }
  end_after_report(kExitRuntimeError);
}

void report_failed_check(const Location* where, const char* format, ...) {
  va_list values;
  va_start(values, format);
  vreport_failed_check(where, format, values);
}

void vreport_failed_check(const Location* where, const char* format, va_list values) {
  enter_report();
  {
    ReportText text;
    if (where != nullptr) add_locus(text, Locus{StatementContext{0, *where}, {}});
    text.add(kErrorLabel);
    add_formatted(text, format, values);
    text.add("\n");
  }
  end_after_report(kExitRuntimeError);
}

void os_error(const char* message) {
  const char* description = std::strerror(errno);
  enter_report();
  {
    ReportText text;
    text.add("Operating system error: ").add(description).add("\n").add(message).add("\n");
  }
  end_after_report(kExitOsError);
}

void internal_error(const Locus* locus, const char* message) {
  enter_report();
  {
    ReportText text;
    if (locus != nullptr) add_locus(text, *locus);
    text.add("Internal Error: ").add(message).add("\n");
  }
  end_after_report(kExitInternalError);
}

void internal_error(const char* message) { internal_error(static_cast<const Locus*>(nullptr), message); }

void stop_string(const char* text, std::size_t length) {
  if (run_ending.quiet != nullptr) run_ending.quiet();
  if (text != nullptr) {
    ReportText out;
    out.add(std::string_view(text, length)).add("\n");
  }
  end_after_report(kExitNormal);
}

}  // namespace recio
