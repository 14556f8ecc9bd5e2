// The record walk: passing over a record meets what a read would meet now,
// as the read statements do, also when the file changed after it was opened.
#include "recio/record_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/frames.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::Frames;
using varnel::testing::make_temp_dir;
using varnel::testing::write_file;

TEST(RecordWalk, PassingOverDataTheFileHasLostSinceItsOpenIsCutShort) {
  const std::string path = make_temp_dir("walk") + "/m.hds";
  const Frames file = Frames{}.record(std::string(52, 'h')).record(std::string(800, 'a'));
  write_file(path, file.str());
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RecordWalk walk(fd);
  ASSERT_EQ(::truncate(path.c_str(), 60 + 4 + 100), 0);  // 100 bytes into the array
  ASSERT_TRUE(walk.begin().ok());
  ASSERT_TRUE(walk.pass_rest().ok());
  ASSERT_TRUE(walk.begin().ok());
  EXPECT_EQ(walk.pass_rest().error, WalkError::kCutShort);
}

}  // namespace
}  // namespace recio
