# varnel_link_standalone(<target>): links a program as every varnel program
# is linked, so that it runs wherever the release archives are unpacked.
#
# Every library is linked in, as a position-independent executable that loads
# itself: a start then maps and relocates no shared library, which on a run
# of a few tens of milliseconds is half of its start-up, and the program asks
# nothing of the machine's C library, so it runs on systems with an older one
# than the build machine's. Where the C library cannot be linked so, the C++
# runtime alone is. Sanitizer builds keep the shared runtime, which the
# sanitizers' own allocator must replace. The Windows programs are linked
# statically with recio (recio/CMakeLists.txt).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VARNEL_SANITIZED AND NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -static-pie VARNEL_LINKS_STATIC_PIE)
endif()

function(varnel_link_standalone target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR VARNEL_SANITIZED OR WIN32)
    return()
  endif()
  if(VARNEL_LINKS_STATIC_PIE)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
