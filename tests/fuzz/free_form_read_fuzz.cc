// Fuzz target: free-form input and line input over random bytes. The first
// bytes choose a list of statements (free-form statements with their items,
// and line input with its length); the rest is the unit's input. The list is
// run twice, once over a stream that delivers everything at once and once
// over one that delivers a few bytes or a line per read, as a console does.
// What must hold: both runs give the same values, failures and positions; a
// statement that succeeds stops behind a line end or at the end of the input;
// a statement without items passes over exactly one line; line input gives
// the line's first bytes, blank-filled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recio/input/free_form_read.h"
#include "recio/input/input.h"
#include "tests/fuzz/harness.h"

namespace varnel::fuzz {
namespace {

enum class Op : std::uint8_t { kEnd, kInteger, kReal, kText, kLine };
struct Step {
  Op op;
  std::size_t length;  // text item or line input: its length
};

constexpr int kMaxStatements = 64;

std::vector<Step> steps_from(Input& in) {
  const std::size_t count = 1 + in.byte() % 16;
  std::vector<Step> steps;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = in.byte();
    switch (b % 8) {
      case 0: steps.push_back({Op::kEnd, 0}); break;
      case 1: case 6: steps.push_back({Op::kInteger, 0}); break;
      case 2: case 7: steps.push_back({Op::kReal, 0}); break;
      case 3: steps.push_back({Op::kText, static_cast<std::size_t>(b >> 3) + 1u}); break;
      case 4: steps.push_back({Op::kLine, static_cast<std::size_t>(b >> 3) * 8u}); break;
      case 5: steps.push_back({Op::kText, 16}); break;
    }
  }
  steps.push_back({Op::kEnd, 0});
  return steps;
}

// Where the statement stopped must be the end of the input or just behind a
// line end: an LF, or a CR that no LF follows.
void check_stops_at_line_end(const std::string& text, std::size_t started, std::size_t at) {
  if (at > text.size()) violated("a statement consumed more than the input");
  if (at <= started) violated("a successful statement consumed nothing", text);
  if (at == text.size()) return;
  const char last = text[at - 1];
  if (last == '\n') return;
  if (last == '\r' && text[at] != '\n') return;
  violated("a statement stopped inside a line", text.substr(0, at));
}

std::size_t line_end_after(const std::string& text, std::size_t from) {
  const std::size_t lf = text.find('\n', from);
  return lf == std::string::npos ? std::string::npos : lf + 1;
}

// Line input's expected item and where it stops.
void check_line(const std::string& text, std::size_t from, const std::string& item) {
  std::size_t end = from;
  while (end < text.size() && end - from < item.size() && text[end] != '\n' && text[end] != '\r') ++end;
  std::string want = text.substr(from, end - from);
  want.resize(item.size(), ' ');
  if (item != want) violated("line input gave other bytes than the line's", item);
}

struct Log {
  std::string text;
  void add(const void* bytes, std::size_t n) { text.append(static_cast<const char*>(bytes), n); }
  void add_number(std::uint64_t v) { add(&v, sizeof v); }
};

// Runs the statements over `stream`; returns a record of all they gave.
std::string run(const std::vector<Step>& steps, const std::string& text, MemoryStream& stream) {
  std::vector<char> buffer;
  buffer.reserve(512);
  std::size_t pos = 0, end = 0;
  Log log;
  std::size_t at = 0;  // input consumed by the statements so far
  std::size_t next = 0;
  for (int statement = 0; statement < kMaxStatements; ++statement) {
    recio::InputBuffer input(buffer, pos, end, stream);
    const std::size_t started = at;
    bool ok = true;
    std::size_t items = 0;
    if (steps[next].op == Op::kLine) {
      std::string item(steps[next].length, '\x01');
      const recio::LineStatus status = recio::read_line(input, item.data(), item.size());
      log.add_number(static_cast<std::uint64_t>(status));
      log.add(item.data(), item.size());
      ok = status == recio::LineStatus::kRead;
      input.finish();
      at = static_cast<std::size_t>(stream.position()) - (end - pos);
      if (ok) {
        check_line(text, started, item);
        check_stops_at_line_end(text, started, at);
      }
      next = (next + 1) % steps.size();
    } else {
      recio::FreeFormReader reader(input);
      recio::ReadFailure failure;
      for (; failure.ok() && steps[next].op != Op::kEnd; next = (next + 1) % steps.size()) {
        ++items;
        const Step& s = steps[next];
        switch (s.op) {
          case Op::kInteger: {
            std::int32_t v = 7;
            failure = reader.read_integer(&v);
            log.add(&v, sizeof v);
            break;
          }
          case Op::kReal: {
            float v = 7;
            failure = reader.read_real(&v);
            log.add(&v, sizeof v);
            break;
          }
          case Op::kText: {
            std::string v(s.length, '\x01');
            failure = reader.read_text(v.data(), v.size());
            log.add(v.data(), v.size());
            break;
          }
          case Op::kEnd: case Op::kLine: break;
        }
      }
      if (steps[next].op == Op::kEnd) next = (next + 1) % steps.size();
      if (failure.ok()) failure = reader.finish();
      input.finish();
      at = static_cast<std::size_t>(stream.position()) - (end - pos);
      ok = failure.ok();
      log.add_number(static_cast<std::uint64_t>(failure.error));
      log.add_number(static_cast<std::uint64_t>(failure.item));
      if (!ok) {
        char message[160];
        const char* text_of = recio::read_failure_text(failure, message);
        if ((text_of == nullptr) != (failure.error == recio::ReadError::kEndOfFile)) {
          violated("a failure without its message, or end of file with one");
        }
        if (text_of != nullptr && std::memchr(message, '\0', sizeof message) == nullptr) {
          violated("a failure message without its end");
        }
      } else {
        check_stops_at_line_end(text, started, at);
        if (items == 0 && at != line_end_after(text, started)) {
          violated("a statement without items did not pass over exactly one line");
        }
      }
    }
    log.add_number(at);
    if (!ok || at >= text.size()) break;
  }
  return log.text;
}

}  // namespace
}  // namespace varnel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varnel::fuzz::prepare_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel::fuzz;
  Input in(data, size);
  const std::uint8_t delivery = in.byte();
  const std::vector<Step> steps = steps_from(in);
  const std::string text(in.rest());

  const std::unique_ptr<MemoryStream> whole = memory(text, true);
  const std::unique_ptr<MemoryStream> pieces =
      memory(text, false, 1 + delivery % 16, (delivery & 0x10) != 0);
  std::string first, second;
  run_to_end([&] { first = run(steps, text, *whole); });
  run_to_end([&] { second = run(steps, text, *pieces); });
  if (first != second) violated("the way the bytes arrived changed what was read");
  return 0;
}
