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

// Verdict 2 foreseen before the heads file is read, `why` every answer ends
// with varnel's `report` (its lines, each ended by a line feed).
void print_every_answer_ends(Output& out, const std::string& why, const std::string& report);

// Verdict 2 when varnel's statement at location `statement` on the
// discretization file at `path` ends the run (its report is on standard
// error): 90 the open, 0 the size check of `nper` stress periods' tables, or
// a read, of stress period `period` (from 0) at 116, beginning on line
// `file_line` of the file (0: not known).
void print_dis_report_verdict(Output& out, const std::string& path, int statement, std::int32_t period,
                              std::int32_t nper, std::int64_t file_line);

}  // namespace varnel::info
