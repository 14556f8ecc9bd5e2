// The write ledger: the system writes of a buffer of kFileBufferSize bytes,
// and the statement that meets a failed write.
#include "recio/units/write_ledger.h"

#include <optional>

#include <gtest/gtest.h>

namespace recio {
namespace {

constexpr auto kSize = static_cast<std::int64_t>(kFileBufferSize);
constexpr Location kFirst{"varneldbf", 179};
constexpr Location kSecond{"varneldbf", 181};
constexpr Location kClose{"varneldbf", 186};

// The line of the statement the ledger names, or 0 for none.
int line_of(const std::optional<Location>& where) { return where ? where->line : 0; }

TEST(WriteLedger, SmallWritesAreWrittenByTheCallThatOverfillsTheBuffer) {
  WriteLedger ledger;
  // 81 writes of 100 bytes fit; the 82nd, at 8100, makes the system write.
  EXPECT_FALSE(ledger.take_writes(kFirst, 0, 100, 81));
  EXPECT_TRUE(ledger.take_writes(kSecond, 8100, 100));
  EXPECT_EQ(line_of(ledger.failure_met(0)), kSecond.line);
  // The 82nd write's own bytes are still in the smaller buffer.
  EXPECT_EQ(line_of(ledger.failure_met(8100)), 0);
}

TEST(WriteLedger, BytesKnownWrittenAreForgotten) {
  WriteLedger ledger;
  ledger.take_writes(kFirst, 0, 100, 82);
  EXPECT_EQ(ledger.pending_writes(), 1u);
  ledger.forget_written(8100);
  EXPECT_EQ(ledger.pending_writes(), 0u);
  EXPECT_EQ(line_of(ledger.failure_met(8000)), 0);
}

TEST(WriteLedger, FlushesAndLargeWritesAreTheirOwnCalls) {
  struct Case {
    const char* name;
    std::int64_t first;   // bytes of a first write at 0, by the first statement
    std::int64_t second;  // then a write of this many by the second; 0: a close
    std::int64_t failed_at;
    int line;             // of the statement that meets it; 0: none yet
  };
  const Case cases[] = {
      {"close", 100, 0, 0, kClose.line},
      {"large write after small ones", 100, kSize, 0, kSecond.line},  // writes the 100 first
      {"large write's own bytes", 100, kSize, 100, kSecond.line},
      {"large write that joins the buffer", 100, kSize / 2 + 1, 0, 0},
  };
  for (const Case& c : cases) {
    WriteLedger ledger;
    ledger.take_writes(kFirst, 0, c.first);
    if (c.second == 0) {
      ledger.take_flush(kClose);
    } else {
      ledger.take_writes(kSecond, c.first, c.second);
    }
    EXPECT_EQ(line_of(ledger.failure_met(c.failed_at)), c.line) << c.name;
  }
}

}  // namespace
}  // namespace recio
