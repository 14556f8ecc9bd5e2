// recio/large_memory.h: large blocks of fresh memory taken straight from the
// system, for buffers and tables of megabytes that are filled once and kept.
// A block starts on a 2 MiB boundary and is advised onto huge pages, so that
// its first touch costs one fault per 2 MiB where the system grants them
// (one per 4 KiB elsewhere). Its bytes are not cleared beyond what the
// system does for fresh memory.
#pragma once

#include <cstddef>
#include <thread>

namespace recio {

// The size of a huge page, and the boundary every block starts on.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of at least `bytes` (more than 0), or nullptr with errno set when
// the system refuses it.
void* map_large_memory(std::size_t bytes);
// Gives back a block from map_large_memory(`bytes`); nullptr does nothing.
void unmap_large_memory(void* memory, std::size_t bytes);

// Asks the system, on another thread, for every page of a block from
// map_large_memory(`bytes`), so that whoever fills it later does not stop at
// each first touch: the pages are cleared while the caller goes on with
// other work. The thread touches no byte of the block, so the block may be
// filled while it runs; it ends when the pages are there. An empty thread
// when no thread can be started or the system has no such request; the
// block works the same either way.
std::jthread populate_large_memory(void* memory, std::size_t bytes);

}  // namespace recio
