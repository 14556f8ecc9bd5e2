// varnel: extracts the computed heads of one month of every simulated year
// from a heads file and writes them as a text table. A first argument of
// --help or --version prints the usage text or the version and ends with
// status 0 before the run starts (2 when it cannot be written); any other
// arguments are ignored.
#include <cstring>

#include "app/driver.h"
#include "recio/tool_output.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return recio::print_text("varnel", kUsage);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return recio::print_text("varnel", kVersion);
  varnel::run_varnel();
}
