// Whole runs of varnel-info: its listing of a heads file, what it says varnel
// would capture, its form for scripts, and broken files, whose report must be
// the one varnel itself ends with on the same file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kInfo = VARNEL_INFO_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;
const std::string kSource = VARNEL_SOURCE_DIR;

class VarnelInfo : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("info"); }

  // The model tool in the test directory: m.dis and m.hds, a grid of 2 rows
  // and 3 columns over 2001 and 2002, with `extra` options.
  void model(const std::vector<std::string>& extra) {
    std::string command = "cd '" + dir_ + "' && " + kModelTool +
                          " --rows 2 --cols 3 --first-year 2001 --last-year 2002 --periods 2"
                          " --dis m.dis --heads m.hds";
    for (const std::string& arg : extra) command += " '" + arg + "'";
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
  }

  ProgramResult info(const std::vector<std::string>& args, const std::string& input = "") {
    ProgramOptions options;
    options.cwd = dir_;
    options.args = args;
    return run_program(kInfo, input, options);
  }

  ProgramResult varnel(const std::string& years) {
    ProgramOptions options;
    options.cwd = dir_;
    return run_program(kVarnel, "m.dis\nm.hds\n" + years + "\ntable.txt\n7\n", options);
  }

  std::string dir_;
};

// The last `count` lines of `text`.
std::string last_lines(const std::string& text, int count) {
  std::size_t at = text.size();
  for (int i = 0; i <= count && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

TEST_F(VarnelInfo, ListsTheSampleAndWhatVarnelTakes) {
  ProgramOptions options;
  options.cwd = kSource;
  options.args = {"examples/sample.hds", "examples/sample.dis"};
  const ProgramResult result = run_program(kInfo, "", options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, read_file(kSource + "/tests/golden/sample.info"));
}

TEST_F(VarnelInfo, TellsTheMonthsNotCapturedAndThePairsLeftOver) {
  // 2002: March's third pair has KSTP 4, July's 2; five pairs of a third
  // year follow the two whole years.
  model({"--last-year", "2003", "--kstp", "2002:3:3=4", "--kstp", "2002:7:3=2", "--kstp",
         "2002:8:2=3", "--pairs", "80"});
  const ProgramResult result = info({"m.hds", "m.dis"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Record pairs: 80\n"), std::string::npos) << result.out;
  const std::string capture =
      "As varnel reads it (3 leading pairs, then 12 months of 3 pairs a year):\n"
      "  leading pairs 1 to 3, passed over\n"
      "  whole years: 2, pairs 4 to 75\n"
      "  pairs left over after the last whole year: 5\n"
      "  months captured (the month's third pair has KSTP 3):\n"
      "    year 1 (2001): every month\n"
      "    year 2 (2002): 1-2, 4-6, 8-12; missed 3 (KSTP 4), 7 (KSTP 2)\n"
      "  first year: 2001, from the date word \"20010101\" of stress period 1\n"
      "  answer: first year 2001, last year 2002 or earlier\n";
  EXPECT_EQ(last_lines(result.out, 9), capture);

  // What it says is what varnel does: no July line for 2002.
  const ProgramResult run = varnel("2001 2002");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("yr,mo:        2001           7"), std::string::npos);
  EXPECT_EQ(run.out.find("yr,mo:        2002"), std::string::npos);
}

TEST_F(VarnelInfo, ScriptsGetOneLinePerPair) {
  model({"--split", "16"});
  const ProgramResult result = info({"--csv", "m.hds", "m.dis"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\n', at);
    lines.push_back(result.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 1u + 75u);
  EXPECT_EQ(lines[0], "pair,kstp,kper,time1,time2,text,int1,int2,int3,header_offset,header_bytes,"
                      "header_pieces,array_offset,array_bytes,array_pieces,grid,date,role,captured");
  // Pair 24 is July's third of 2001: 48 array bytes in subrecords of 16.
  // A pair is 60 + 3 x 24 = 132 bytes long.
  EXPECT_EQ(lines[1], "1,1,1,10,10,\"            HEAD\",3,2,1,0,52,1,60,48,3,yes,20010101,lead:1,0");
  EXPECT_EQ(lines[24], "24,3,10,30,240,\"            HEAD\",3,2,1,3036,52,1,3096,48,3,yes,,1:07:3,1");
  EXPECT_EQ(lines[23], "23,2,10,20,230,\"            HEAD\",3,2,1,2904,52,1,2964,48,3,yes,,1:07:2,0");
}

TEST_F(VarnelInfo, APipeIsReadThrough) {
  model({});
  const ProgramResult from_file = info({"m.hds", "m.dis"});
  const ProgramResult from_pipe = info({"-", "m.dis"}, read_file(dir_ + "/m.hds"));
  EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
  // The first line names the file and its size; a pipe has neither.
  EXPECT_EQ(from_pipe.out.substr(0, from_pipe.out.find('\n')), "Heads file: -");
  EXPECT_EQ(from_pipe.out.substr(from_pipe.out.find('\n')), from_file.out.substr(from_file.out.find('\n')));
}

TEST_F(VarnelInfo, TrailingMarkersThatDifferAreShownButBreakNothing) {
  model({"--bad-trailer"});
  const ProgramResult result = info({"m.hds"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The first header record's trailing marker stands at byte 56 and holds ~52.
  EXPECT_NE(result.out.find("Trailing markers that differ from their leading marker: 150; the first in "
                            "pair 1, header record, at byte 56 (-53, leading 52). varnel does not read them.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(varnel("2001 2002").exit_code, 0);
}

TEST_F(VarnelInfo, HelpVersionAndWrongArguments) {
  struct Case { int line; std::vector<std::string> args; int status; std::string out_start; std::string err_start; };
  const Case kCases[] = {
      {__LINE__, {"--help"}, 0, "usage: varnel-info [--all] [--csv] HEADS [DIS]\n", ""},
      {__LINE__, {"--version"}, 0, "varnel-info " VARNEL_VERSION "\n", ""},
      {__LINE__, {}, 2, "", "varnel-info: no heads file named\nusage: varnel-info"},
      {__LINE__, {"--wide", "m.hds"}, 2, "", "varnel-info: unknown option --wide\n"},
      {__LINE__, {"absent.hds"}, 2, "", "varnel-info: absent.hds: No such file or directory\n"},
      // It creates nothing: a missing discretization file is not made.
      {__LINE__, {"m.hds", "absent.dis"}, 2, "", "varnel-info: absent.dis: No such file or directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const ProgramResult result = info(c.args);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_EQ(read_file(dir_ + "/absent.dis"), "");
  EXPECT_NE(std::system(("test -e '" + dir_ + "/absent.dis'").c_str()), 0);
}

// ---- Broken files: varnel-info's report is varnel's -------------------------

struct BrokenCase {
  const char* name;
  std::vector<std::string> damage;  // model tool options
  bool with_dis;
  int pairs_listed;                 // whole pairs before the failure
  std::string where;                // varnel-info's first line, after the file name
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class VarnelInfoBroken : public VarnelInfo, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(VarnelInfoBroken, ReportsWhereAndWhatVarnelReports) {
  const BrokenCase& c = GetParam();
  model(c.damage);
  std::vector<std::string> args = {"m.hds"};
  if (c.with_dis) args.push_back("m.dis");
  const ProgramResult result = info(args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.out.find("Record pairs: " + std::to_string(c.pairs_listed) + "\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "varnel-info: m.hds: " + c.where + "\n");

  const ProgramResult run = varnel("2001 2002");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(last_lines(result.err, 2), run.err);
}

// A pair of the model is 60 + 56 = 116 bytes: a header record at 116 n, its
// array record (48 data bytes) at 116 n + 60. Data cut short is read up to
// the end of the file, where the walk then stands.
const BrokenCase kBroken[] = {
    {"CutInsideAHeader", {"--cut-at", "600"}, true, 5,
     "broken at pair 6, header record at byte 580 (stopped at byte 600): the file ends inside the record's "
     "data; the record claims 52 bytes, the file ends at byte 600"},
    {"CutInsideAnArray", {"--cut-at", "1250"}, true, 10,
     "broken at pair 11, array record at byte 1220 (stopped at byte 1250): the file ends inside the record's "
     "data; the record claims 48 bytes, the file ends at byte 1250"},
    {"CutBetweenHeaderAndArray", {"--cut-at", "1220"}, true, 10,
     "broken at pair 11, array record at byte 1220 (stopped at byte 1220): the file ends where the array "
     "record should start"},
    {"CutInsideAScanArray", {"--cut-at", "1230"}, false, 10,
     "broken at pair 11, array record at byte 1220 (stopped at byte 1230): the file ends inside the record's "
     "data; the record claims 48 bytes, the file ends at byte 1230"},
    {"CutInsideAMarker", {"--cut-at", "466"}, true, 4,
     "broken at pair 5, header record at byte 464 (stopped at byte 466): the file ends inside a record "
     "marker (or it cannot be read)"},
    {"ShortArray", {"--array-short", "8"}, true, 0,
     "broken at pair 1, array record at byte 60 (stopped at byte 108): the record holds 40 bytes, fewer "
     "than the 48 of the grid"},
    {"ShortHeader", {"--header-bytes", "48"}, true, 0,
     "broken at pair 1, header record at byte 0 (stopped at byte 56): the record holds 48 bytes, fewer than "
     "the 52 of a header"},
    {"SplitRecordsCutInASubrecord", {"--split", "16", "--cut-at", "1278"}, true, 9,
     "broken at pair 10, array record at byte 1248 (stopped at byte 1278): the file ends inside the record's "
     "data; the record claims 32 bytes, the file ends at byte 1278"},
    {"SplitRecordsCutInAMarker", {"--split", "16", "--cut-at", "1274"}, true, 9,
     "broken at pair 10, array record at byte 1248 (stopped at byte 1274): the file ends inside a record "
     "marker (or it cannot be read)"},
};

INSTANTIATE_TEST_SUITE_P(Files, VarnelInfoBroken, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::testing
