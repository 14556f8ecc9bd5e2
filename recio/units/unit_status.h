// recio/units/unit_status.h: how a unit's part of a statement ended, for the
// unit table and its write ledger alike. Neither reports: the statement turns
// a failure into its report.
#pragma once

#include "recio/report/location.h"

namespace recio {

// A failed system call is met at `met_at`, the place of the statement at
// which a buffer of kFileBufferSize bytes would have met it: the statement
// of the call, or an earlier one (see WriteLedger).
struct UnitStatus {
  int os_error = 0;  // errno of the failed call; 0: none failed
  Location met_at;
  bool failed() const { return os_error != 0; }
};

}  // namespace recio
