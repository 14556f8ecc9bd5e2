// varnel: extracts the computed heads of one month of every simulated year
// from a heads file and writes them as a text table. A first argument of
// --help or --version prints the usage text or the version and ends with
// status 0 before the run starts (2 when it cannot be written); any other
// arguments are ignored.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/driver.h"

namespace {

constexpr char kUsage[] =
    "usage: varnel\n"
    "       varnel --help | --version\n"
    "\n"
    "Extracts the computed heads of one month of every simulated year from a\n"
    "flow model's heads file and writes them as a text table: a line per grid\n"
    "cell, a column per year.\n"
    "\n"
    "It asks five questions on standard input, one answer per line:\n"
    "  1. the discretization file's path\n"
    "  2. the heads file's path\n"
    "  3. the first and last simulated year; the first must be the model's\n"
    "     first simulated year (the file is read from its start)\n"
    "  4. the output file's path (an existing file is replaced)\n"
    "  5. the month, 1 to 12\n"
    "\n"
    "Example, answering from a here-document:\n"
    "  varnel <<'EOF'\n"
    "  model.dis\n"
    "  model.hds\n"
    "  2001 2010\n"
    "  table.txt\n"
    "  7\n"
    "  EOF\n"
    "\n"
    "varnel-info shows what a heads file holds and what varnel would take\n"
    "from it; varnel-extract writes the same table from a heads file of any\n"
    "layout, by its dates and headers, from its command line.\n"
    "Manual pages: varnel(1), varnel-info(1), varnel-extract(1).\n";

constexpr char kVersion[] = "varnel " VARNEL_VERSION "\n";

// Prints `text` on standard output and gives the status to end with: 0, or 2
// with a message on standard error when the text cannot be written.
int print(const char* text) {
  const std::size_t length = std::strlen(text);
  if (std::fwrite(text, 1, length, stdout) == length && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "varnel: standard output: %s\n", std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print(kUsage);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return print(kVersion);
  varnel::run_varnel();
}
