// varnel-extract's second walk: the arrays of the pairs the index chose, from
// a file that must still hold the pairs the index read.
#include "app/extract/heads.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::extract {
namespace {

const std::string kModelTool = VARNEL_MODEL_TOOL;

// Pairs of the 3 x 4 model: 164 bytes, the header data from byte 4.
constexpr std::size_t kPairBytes = 164;

class ExtractHeads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = varnel::testing::make_temp_dir("extract_heads");
    const std::string command = "cd '" + dir_ + "' && " + kModelTool +
                                " --rows 3 --cols 4 --last-year 2001 --dis m.dis --heads m.hds >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    periods_.itmuni = 4;
    // The model's calendar: a steady period, then a month a period.
    StressPeriod steady{1, 3, 1, {'S', 'S'}, {'2', '0', '0', '1', '0', '1', '0', '1'}};
    periods_.list.push_back(steady);
    for (int month = 1; month <= 12; ++month) {
      StressPeriod p{30, 3, 1, {'T', 'R'}, {'2', '0', '0', '1', static_cast<char>('0' + month / 10),
                                             static_cast<char>('0' + month % 10), '0', '1'}};
      periods_.list.push_back(p);
    }
  }

  std::string heads() const { return dir_ + "/m.hds"; }

  std::string dir_;
  StressPeriods periods_;
};

using ExtractHeadsDeathTest = ExtractHeads;

TEST_F(ExtractHeadsDeathTest, AFileChangedSinceItWasIndexedEndsTheRunNamingThePair) {
  const Indexed indexed = index_heads(heads(), 4, 3, periods_, DateWord::kDetect);
  ASSERT_TRUE(indexed.index) << indexed.failure;
  const PairRecord& july = indexed.index->records[3 + 6 * 3 + 2];  // pair 24
  ASSERT_EQ(july.pair, 24);
  std::vector<float> values(12);
  const std::vector<Take> takes = {{&july, values.data()}};

  read_takes(heads(), 12, 8, false, takes);
  EXPECT_FLOAT_EQ(values[0], 1007.01f);

  // Another model's pair in its place: its stress period differs.
  std::string file = varnel::testing::read_file(heads());
  file[(july.pair - 1) * kPairBytes + 4 + 4] = 9;
  varnel::testing::write_file(heads(), file);
  EXPECT_EXIT(read_takes(heads(), 12, 8, false, takes), ::testing::ExitedWithCode(2),
              "^varnel-extract: .*m.hds: pair 24 \\(header record at byte 3772\\): its header is no longer the one "
              "read before: the file changed while it was read\n$");
}

}  // namespace
}  // namespace varnel::extract
