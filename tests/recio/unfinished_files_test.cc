// A file the program keeps only once it is whole (recio/run.h): removed when
// the run ends before it is kept, by an exit or by a signal that asks the
// run to stop, after which the run still ends by that signal.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "recio/run.h"
#include "tests/support/child.h"
#include "tests/support/program.h"

namespace varnel::testing {
namespace {

TEST(UnfinishedFiles, GoWhenTheRunEndsBeforeTheyAreKept) {
  const std::string dir = make_temp_dir("unfinished");
  const std::string partial = dir + "/.t.txt.x.partial", kept = dir + "/t.txt";
  struct Case {
    int line;
    int signal;  // 0: the run exits
  };
  const Case cases[] = {
      {__LINE__, SIGINT}, {__LINE__, SIGTERM}, {__LINE__, SIGHUP}, {__LINE__, SIGQUIT}, {__LINE__, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_file(partial, "half a table");
    write_file(kept, "a whole table");
    const ChildResult r = run_in_child([&] {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (!recio::remove_unless_kept(partial) || !recio::remove_unless_kept(kept)) return;
      recio::keep_file(kept);
      if (c.signal != 0) std::raise(c.signal);
      std::exit(2);
    });
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.exit_code, c.signal != 0 ? -1 : 2);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(read_file(kept), "a whole table");
  }
}

// A run started with a stop signal ignored (nohup) goes on through it.
TEST(UnfinishedFiles, AStopSignalIgnoredAtTheStartStaysIgnored) {
  const std::string partial = make_temp_dir("unfinished") + "/.t.txt.x.partial";
  write_file(partial, "half a table");
  const ChildResult r = run_in_child([&] {
    std::signal(SIGHUP, SIG_IGN);
    if (!recio::remove_unless_kept(partial)) std::exit(1);
    std::raise(SIGHUP);
  });
  EXPECT_EQ(r.exit_code, kBodyReturned);
  EXPECT_TRUE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace varnel::testing
