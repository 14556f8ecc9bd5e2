// app/extract/extract.cc: the end of a run that meets a file it cannot read
// or write as described.
#include "app/extract/extract.h"

#include <cstdio>
#include <cstdlib>

namespace varnel::extract {

void fail_data(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "varnel-extract: %s\n", text.c_str());
  std::exit(kStatusDataFailure);
}

}  // namespace varnel::extract
