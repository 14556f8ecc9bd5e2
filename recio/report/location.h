// recio/report/location.h: where a statement stands, as its report names it.
// The public headers need this and nothing else of the reports.
#pragma once

namespace recio {

// Where a statement stands in the program, for its report's location line.
struct Location {
  const char* source = nullptr;  // source name; null: no location line
  int line = 0;                  // location number
};

// What a failing input/output statement tells the report.
struct StatementContext {
  int unit = 0;  // 0 or below: no unit in the location line
  Location where;
};

}  // namespace recio
