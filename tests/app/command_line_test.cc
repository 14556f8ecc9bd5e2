// The varnel-extract command line varnel-info prints: file names as words of
// a POSIX shell (each run through /bin/sh, which must hand the name back
// unchanged) and of cmd.exe (worked out by hand: cmd.exe expands %NAME% even
// in double quotes and drops a caret outside them; the program then splits
// the line, a backslash counting only before a double quote).
#include "app/info/command_line.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::info {
namespace {

struct Case {
  int line;
  std::string name;
  std::string posix;
  std::string cmd;
};

const Case kCases[] = {
    {__LINE__, "m.hds", "m.hds", "m.hds"},
    {__LINE__, "runs/2001/m_1+2.hds", "runs/2001/m_1+2.hds", "runs/2001/m_1+2.hds"},
    {__LINE__, "C:\\models\\m.hds", "'C:\\models\\m.hds'", "C:\\models\\m.hds"},
    {__LINE__, "my model.hds", "'my model.hds'", "\"my model.hds\""},
    {__LINE__, "C:\\My Models\\m.hds", "'C:\\My Models\\m.hds'", "\"C:\\My Models\\m.hds\""},
    {__LINE__, "it's.hds", "'it'\\''s.hds'", "\"it's.hds\""},
    {__LINE__, "''", "''\\'''\\'''", "\"''\""},
    // Not a Windows file name, but a word all the same.
    {__LINE__, "say \"hi\".hds", "'say \"hi\".hds'", "\"say \"\\^\"\"hi\"\\^\"\".hds\""},
    {__LINE__, "a\\\"b", "'a\\\"b'", "\"a\"\\\\\\^\"\"b\""},
    {__LINE__, "50%.hds", "'50%.hds'", "\"50%.hds\""},
    {__LINE__, "%PATH%", "'%PATH%'", "^%\"PATH\"^%"},
    {__LINE__, "100%\\", "'100%\\'", "\"100%\\\\\""},
    {__LINE__, "5% of 10%\\", "'5% of 10%\\'", "\"5\"^%\" of 10\"^%\\"},
    {__LINE__, "dir\\ a\\", "'dir\\ a\\'", "\"dir\\ a\\\\\""},
    {__LINE__, "a&b|c<d>e^f(g).hds", "'a&b|c<d>e^f(g).hds'", "\"a&b|c<d>e^f(g).hds\""},
    {__LINE__, "$HOME`x`*.hds", "'$HOME`x`*.hds'", "\"$HOME`x`*.hds\""},
    {__LINE__, "модель 模型.hds", "'модель 模型.hds'", "\"модель 模型.hds\""},
    {__LINE__, "Ø.hds", "'Ø.hds'", "\"Ø.hds\""},
    // A leading dash is no option: the name is given with its folder.
    {__LINE__, "-r.hds", "./-r.hds", ".\\-r.hds"},
    {__LINE__, "-my model.hds", "'./-my model.hds'", "\".\\-my model.hds\""},
    {__LINE__, "", "''", "\"\""},
};

TEST(ShellWord, QuotesANameForEachShell) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(shell_word(c.name, Shell::kPosix), c.posix);
    EXPECT_EQ(shell_word(c.name, Shell::kCmd), c.cmd);
  }
}

TEST(ShellWord, APosixShellHandsTheNameBackUnchanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string word = shell_word(c.name, Shell::kPosix);
    varnel::testing::ProgramOptions options;
    options.args = {"-c", "printf '%s|' " + word};
    const varnel::testing::ProgramResult result = varnel::testing::run_program("/bin/sh", "", options);
    const std::string want = c.name.starts_with('-') ? "./" + c.name : c.name;
    EXPECT_EQ(result.out, want + "|");
  }
}

TEST(ExtractCommand, NamesTheProgramAsThePlatformRunsIt) {
  EXPECT_EQ(extract_command("my model.hds", "m.dis", "--month 7 --layer 2", Shell::kPosix),
            "varnel-extract 'my model.hds' m.dis --month 7 --layer 2");
  EXPECT_EQ(extract_command("my model.hds", "m.dis", "--month 7 --layer 2", Shell::kCmd),
            "varnel-extract.exe \"my model.hds\" m.dis --month 7 --layer 2");
  EXPECT_EQ(extract_command("m.hds", std::nullopt, "--month 7", Shell::kPosix), "varnel-extract m.hds DIS --month 7");
  EXPECT_EQ(extract_command("m.hds", std::nullopt, "--month 7", Shell::kCmd),
            "varnel-extract.exe m.hds DIS --month 7");
#ifdef _WIN32
  EXPECT_EQ(platform_shell(), Shell::kCmd);
#else
  EXPECT_EQ(platform_shell(), Shell::kPosix);
#endif
}

}  // namespace
}  // namespace varnel::info
