// The README's examples, run: the console of the sample run, the first lines
// of its table, and varnel-info on the sample, each compared with what the
// built programs give today.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kInfo = VARNEL_INFO_BINARY;
const std::string kSource = VARNEL_SOURCE_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines of the README's fenced block whose first line is `first`, that
// line left out.
std::vector<std::string> readme_block(const std::string& first) {
  const std::string readme = read_file(kSource + "/README.md");
  const std::size_t start = readme.find("```\n" + first + "\n");
  if (start == std::string::npos) return {};
  const std::size_t body = start + 4 + first.size() + 1;
  return lines_of(readme.substr(body, readme.find("```", body) - body));
}

TEST(Readme, TheConsoleOfTheSampleRunIsVarnels) {
  // In the README the operator's answers follow their questions, and the
  // echo lines of the names leave out their trailing blanks.
  std::vector<std::string> shown;
  bool answer = false;
  for (const std::string& line : readme_block("$ ./build/dev/app/varnel")) {
    if (!answer) shown.push_back(line);
    answer = line.rfind(" Enter ", 0) == 0;
  }
  ASSERT_FALSE(shown.empty());

  const std::string dir = make_temp_dir("readme");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/examples' '" + dir + "/build' && cp '" + kSource +
                         "'/examples/sample.* '" + dir + "/examples/'").c_str()),
            0);
  ProgramOptions options;
  options.cwd = dir;
  const ProgramResult result =
      run_program(kVarnel, read_file(kSource + "/examples/answers.txt"), options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> console;
  for (std::string line : lines_of(result.out)) {
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.size() > 1 && line.ends_with("  ")) line.erase(line.find_last_not_of(' ') + 1);
    console.push_back(line);
  }
  EXPECT_EQ(shown, console);

  const std::vector<std::string> table = lines_of(read_file(dir + "/build/sample-table.txt"));
  const std::vector<std::string> table_shown = readme_block("      node  row  col   2001_07   2002_07   2003_07");
  ASSERT_EQ(table_shown.size(), 1u);
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table[0], "      node  row  col   2001_07   2002_07   2003_07\r");
  EXPECT_EQ(table[1], table_shown[0] + "\r");
}

TEST(Readme, VarnelInfoOnTheSampleShowsWhatTheReadmeShows) {
  const std::vector<std::string> shown =
      readme_block("$ ./build/dev/app/varnel-info examples/sample.hds examples/sample.dis");
  ASSERT_FALSE(shown.empty());
  ProgramOptions options;
  options.cwd = kSource;
  options.args = {"examples/sample.hds", "examples/sample.dis"};
  const ProgramResult result = run_program(kInfo, "", options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lines_of(result.out), shown);
}

}  // namespace
}  // namespace varnel::testing
