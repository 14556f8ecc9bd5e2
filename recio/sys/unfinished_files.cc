// recio/sys/unfinished_files.cc: the names of unfinished files and their
// removal at exit and in the stop signals' handler. The names lie in fixed
// arrays: the handler reads them without allocating or locking, and a name
// is whole before its slot is marked taken.
#include "recio/sys/unfinished_files.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "recio/sys/os.h"
#include "recio/sys/platform.h"

namespace recio {
namespace {

constexpr std::size_t kLongestPath = 4095;

struct Slot {
  char path[kLongestPath + 1] = {};
  volatile std::sig_atomic_t taken = 0;
};
Slot slots[kMostUnfinished];
bool installed = false;

void remove_unfinished() {
  for (const Slot& slot : slots) {
    if (slot.taken) (void)os().remove(slot.path);
  }
}

void stop_handler(int signal_number) {
  remove_unfinished();
  platform::raise_with_default_action(signal_number);
}

void install() {
  installed = true;
  std::atexit(remove_unfinished);
  for (const int number : platform::stop_signals()) {
    if (os().signal(number, stop_handler) == SIG_IGN) os().signal(number, SIG_IGN);
  }
}

}  // namespace

bool remove_if_unfinished(std::string_view path) {
  if (path.size() > kLongestPath || path.find('\0') != std::string_view::npos) return false;
  for (Slot& slot : slots) {
    if (slot.taken) continue;
    if (!installed) install();
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_release);
    slot.taken = 1;
    return true;
  }
  return false;
}

void let_go(std::string_view path) {
  for (Slot& slot : slots) {
    if (slot.taken && path == slot.path) slot.taken = 0;
  }
}

}  // namespace recio
