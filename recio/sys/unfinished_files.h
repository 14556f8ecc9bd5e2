// recio/sys/unfinished_files.h: the files a run makes and keeps only once
// they are whole (a table written beside its place, then renamed into it).
// A file named here is removed when the process ends before the name is let
// go: by any exit, or by a signal that asks the run to stop (stop_signals()
// in recio/sys/os.h), after which the process still ends by that signal. A
// stop signal that the run was started with ignored stays ignored. Names go
// in and out on the main thread; the signal handler only reads them.
#pragma once

#include <string_view>

namespace recio {

// Removes `path` if the process ends before let_go(path); false, with
// nothing taken, when the name is longer than a path of this system may be
// or when kMostUnfinished names are already held. The first call installs
// the handlers of the stop signals and the removal at exit.
bool remove_if_unfinished(std::string_view path);
// The file at `path` is finished: it stays when the process ends.
void let_go(std::string_view path);

// Names held at once: a table's temporary file and the table it holds.
inline constexpr int kMostUnfinished = 4;

}  // namespace recio
