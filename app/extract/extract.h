// app/extract/extract.h: what every stage of varnel-extract shares: its units,
// the location numbers its statements carry in a report, and its exit
// statuses. The run is started by recio::start_run(); a failed statement ends
// it with the statement's report and status 2, as in varnel.
#pragma once

#include <string>

#include "app/heads/discretization.h"
#include "recio/run.h"  // recio::Location

namespace varnel::extract {

inline constexpr char kSourceName[] = "varnel-extract";
constexpr recio::Location at(int line) { return {kSourceName, line}; }

inline constexpr int kStandardOutputUnit = 6;
inline constexpr int kDisUnit = 11;
inline constexpr int kTableUnit = 12;

// Location numbers.
inline constexpr int kDisOpenLine = 10;
inline constexpr int kDisGridLine = 11;    // and the five lines after it, 12 to 16
inline constexpr int kDisPeriodLine = 17;
inline constexpr int kDisCloseLine = 18;
inline constexpr DisStatements kDisStatements{kSourceName, kDisUnit, kDisOpenLine, kDisGridLine,
                                              kDisGridLine + 1, kDisGridLine + 2, kDisGridLine + 3,
                                              kDisGridLine + 4, kDisGridLine + 5, kDisPeriodLine, kDisCloseLine};
inline constexpr int kLabelLine = 30;
inline constexpr int kTableOpenLine = 40;
inline constexpr int kTableHeaderLine = 41;
inline constexpr int kTableCellLine = 42;
inline constexpr int kTableCloseLine = 43;
inline constexpr int kSeriesLine = 50;

// Exit statuses: besides these, recio's own (1 memory or other system
// failure, 3 internal error).
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusDataFailure = 2;  // a file that cannot be read or written as described
inline constexpr int kStatusUsage = 64;       // the command line cannot be taken

// Ends the program with "varnel-extract: `text`" on standard error and
// status 2.
[[noreturn]] void fail_data(const std::string& text);
// Ends the program with "varnel-extract: `text`", the short usage text and
// status 64.
[[noreturn]] void fail_usage(const std::string& text);

}  // namespace varnel::extract
