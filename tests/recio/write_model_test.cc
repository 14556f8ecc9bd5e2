// The model of the system writes of a buffer of kFileBufferSize bytes: which
// call the smaller buffer meets a failed write at.
#include "recio/sys/write_model.h"

#include <optional>

#include <gtest/gtest.h>

namespace recio {
namespace {

constexpr auto kSize = static_cast<std::int64_t>(kFileBufferSize);

TEST(WriteModel, SmallWritesAreWrittenByTheCallThatOverfillsTheBuffer) {
  WriteModel model;
  // 81 writes of 100 bytes fit; the 82nd, at 8100, makes the system write.
  EXPECT_FALSE(model.take_writes(0, 100, 81));
  EXPECT_TRUE(model.take_writes(8100, 100));
  EXPECT_EQ(model.failure_met(0), std::optional<std::int64_t>(8100));
  // The 82nd write's own bytes are still in the model buffer.
  EXPECT_EQ(model.failure_met(8100), std::nullopt);
}

TEST(WriteModel, BytesKnownWrittenAreForgotten) {
  WriteModel model;
  model.take_writes(0, 100, 82);
  model.forget_written(8100);
  EXPECT_EQ(model.failure_met(8000), std::nullopt);
}

TEST(WriteModel, FlushesAndLargeWritesAreTheirOwnCalls) {
  struct Case {
    const char* name;
    std::int64_t first;   // bytes of a first write at 0
    std::int64_t second;  // then a write of this many; 0: a flush
    std::int64_t failed_at;
    std::optional<std::int64_t> call;
  };
  const Case cases[] = {
      {"flush", 100, 0, 0, -1},
      {"large write after small ones", 100, kSize, 0, 100},   // writes the 100 first
      {"large write's own bytes", 100, kSize, 100, 100},
      {"large write that joins the buffer", 100, kSize / 2 + 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    WriteModel model;
    model.take_writes(0, c.first);
    if (c.second == 0) {
      model.take_flush();
    } else {
      model.take_writes(c.first, c.second);
    }
    EXPECT_EQ(model.failure_met(c.failed_at), c.call) << c.name;
  }
}

}  // namespace
}  // namespace recio
