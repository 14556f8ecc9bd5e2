// Fuzz target: format texts and output statements. The first byte chooses the
// way of writing (internal write of a chosen length, fixed-format or
// free-form output on a unit); then comes the format text up to a NUL byte,
// then the items, each a type byte and its value. What must hold: the parser
// either gives a tree or a failure whose position lies within the text and
// whose message fits its buffer; a statement either completes or ends with a
// run-time error report at its own location; a unit receives only whole
// records, each ending in CR LF; an internal write fills exactly its value;
// a record layout learned from a fixed-format statement builds, for the same
// items, exactly the record the statement wrote, and any number of copies of
// it side by side.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/connect.h"
#include "recio/format/format.h"
#include "recio/statement/built_records.h"
#include "recio/format/record_layout.h"
#include "recio/report/report.h"
#include "recio/free_form_write.h"
#include "recio/write.h"
#include "tests/fuzz/harness.h"

namespace varnel::fuzz {
namespace {

constexpr recio::Location kWhere{"fuzzsrc", 42};
constexpr int kUnit = 11;

// The largest number of positions or repetitions a format may ask for before
// it is only parsed and not written: the product of all its numbers bounds
// both, and a format that asks for billions of positions is a slow input,
// not a new path.
constexpr double kMaxExpansion = 100000;

bool small_enough_to_write(std::string_view text) {
  double product = 1;
  double run = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      run = (run < 0 ? 0 : run * 10) + (c - '0');
      if (run > kMaxExpansion) return false;
    } else if (run >= 0) {
      product *= run < 1 ? 1 : run;
      run = -1;
    }
  }
  if (run >= 1) product *= run;
  return product <= kMaxExpansion;
}

void check_parse(std::string_view text) {
  for (const recio::FormatUse use : {recio::FormatUse::kOutput, recio::FormatUse::kInput}) {
    recio::FormatFailure failure;
    const std::unique_ptr<recio::ParsedFormat> parsed = recio::ParsedFormat::parse(text, use, &failure);
    if (parsed == nullptr) {
      if (failure.error == recio::FormatError::kNone) violated("a parse failed without a failure");
      if (failure.at > text.size()) violated("a parse failure lies beyond the text");
      char message[recio::kFormatMessageSize];
      std::memset(message, 'x', sizeof message);
      recio::format_error_text(recio::parse_message(failure), text, failure.at, message);
      if (std::memchr(message, '\0', sizeof message) == nullptr) violated("a format message without its end");
    } else {
      if (parsed->dump().empty()) violated("a parsed format with an empty picture");
    }
  }
}

struct Items {
  Input& in;
  std::vector<std::int32_t> integers = {};  // the I and F items written, in order
  std::vector<float> reals = {};
  void write_all(bool free_form) {
    while (!in.empty()) {
      const std::uint8_t type = in.byte();
      switch (type % 4) {
        case 0: {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
          recio::write_integer_item(static_cast<std::int32_t>(v));
          integers.push_back(static_cast<std::int32_t>(v));
          break;
        }
        case 1: {
          if (free_form) break;  // free-form output has no real items
          std::uint32_t bits = 0;
          for (int i = 0; i < 4; ++i) bits = bits << 8 | in.byte();
          float v;
          std::memcpy(&v, &bits, sizeof v);
          recio::write_real_item(v);
          reals.push_back(v);
          break;
        }
        case 2: {
          const std::string_view rest = in.rest();
          const std::size_t n = std::min<std::size_t>(type >> 2, rest.size());
          const std::string text(rest.substr(0, n));
          for (std::size_t i = 0; i < n; ++i) in.byte();
          recio::write_text_item(text);
          break;
        }
        case 3: {
          if (!free_form) break;
          std::uint64_t v = 0;
          for (int i = 0; i < 8; ++i) v = v << 8 | in.byte();
          recio::write_integer64_item(static_cast<std::int64_t>(v));
          break;
        }
      }
    }
  }
};

void check_report(const std::string& report, bool on_unit) {
  const std::string location =
      on_unit ? "At line 42 of file fuzzsrc (unit = 11, file = 'fuzz.txt')\n" : "At line 42 of file fuzzsrc\n";
  if (report.compare(0, location.size(), location) != 0 ||
      report.compare(location.size(), std::strlen(recio::kErrorLabel), recio::kErrorLabel) != 0 ||
      report.back() != '\n') {
    violated("a report of another form than a statement's", report);
  }
}

// `copies` records built from `layout` with the items of `items` must each be
// the one record the statement wrote.
void check_layout(const recio::RecordLayout& layout, const Items& items,
                  const std::string& written) {
  constexpr std::size_t kCopies = 9;  // a group of eight and one more
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
  for (const std::int32_t v : items.integers) integers.insert(integers.end(), kCopies, v);
  for (const float v : items.reals) reals.insert(reals.end(), kCopies, v);
  std::string built(kCopies * layout.length(), '\0');
  layout.build(built.data(), kCopies, integers.data(), kCopies, reals.data(), kCopies);
  std::string expected;
  for (std::size_t i = 0; i < kCopies; ++i) expected += written;
  if (built != expected) violated("a learned layout built another record", built);
}

void check_records(const std::string& written) {
  if (!written.empty() && (written.size() < 2 || written.compare(written.size() - 2, 2, "\r\n") != 0)) {
    violated("a unit received part of a record", written);
  }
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
  const std::uint8_t way = in.byte();
  const std::string format(in.until(std::string_view("\0", 1)));
  check_parse(format);
  if (!small_enough_to_write(format)) return 0;

  StderrCapture capture;
  std::string written;
  Items items{in};
  recio::RecordLayout layout;
  // The internal value sits alone in its own allocation, so that a byte
  // written past its end is caught.
  const std::size_t length = way >> 2;
  std::unique_ptr<char[]> target(new char[length == 0 ? 1 : length]);
  std::memset(target.get(), '\x01', length);
  int status = 0;
  switch (way % 3) {
    case 0:
      status = run_to_end([&] {
        recio::begin_internal_write(target.get(), length, format, kWhere);
        items.write_all(false);
        recio::end_write();
      });
      break;
    case 1:
    case 2: {
      const bool free_form = way % 3 == 2;
      status = run_to_end([&] {
        attach(kUnit, memory("", true), false, true)->copy_writes_to(&written);
        if (free_form) {
          recio::begin_free_form_write(kUnit, kWhere);
        } else {
          recio::begin_formatted_write(kUnit, format, kWhere);
          recio::learn_record_layout(layout);
        }
        items.write_all(free_form);
        recio::end_write();
        recio::close_unit(kUnit, kWhere);
      });
      break;
    }
  }
  if (status == kReturned && !layout.empty()) check_layout(layout, items, written);
  const std::string report = capture.text();
  check_records(written);
  if (status == kReturned) {
    if (!report.empty()) violated("a completed statement wrote a report", report);
    // The filler byte shows what was left unwritten, unless the input has it.
    if (way % 3 == 0 && std::memchr(data, '\x01', size) == nullptr &&
        std::memchr(target.get(), '\x01', length) != nullptr) {
      violated("an internal write left part of its value unwritten");
    }
  } else if (status == recio::kExitRuntimeError) {
    check_report(report, way % 3 != 0);
  } else {
    violated("a statement ended with an unexpected status", report);
  }
  return 0;
}
