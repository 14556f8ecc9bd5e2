// app/info/verdict_text.h: the verdict in words. It prints what assess()
// found, first what the model does otherwise than varnel reads and what to
// change, then the pairs and offsets that show it, then remarks, then the
// report that an answer longer than the file ends with.
#pragma once

#include <string>
#include <string_view>

#include "app/info/assessment.h"
#include "app/info/output.h"
#include "app/info/survey.h"

namespace varnel::info {

// The words of `assessment`, which holds all they are made of.
void print_verdict(Output& out, const Assessment& assessment);

}  // namespace varnel::info
