# The tests of a Windows build: recio's tests that need nothing of a POSIX
# system (no child processes by fork, no resource limits, no named pipes, no
# unprivileged users), built with GoogleTest from its sources by the same
# compiler. They run under the build's emulator (Wine) when cross-built.
set(VARNEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${VARNEL_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

add_library(varnel_test_support STATIC
  support/exact_decimal.cc
  support/frames.cc
  support/memory_stream.cc
)
target_include_directories(varnel_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(varnel_test_support PUBLIC recio gtest gmock)

set(VARNEL_WINDOWS_TESTS
  edit_test
  format_test
  free_form_read_test
  write_test
  binary_death_test
  read_death_test
  names_test
)
foreach(name IN LISTS VARNEL_WINDOWS_TESTS)
  add_executable(${name} recio/${name}.cc)
  target_link_libraries(${name} PRIVATE varnel_test_support gtest_main)
  target_compile_definitions(${name} PRIVATE VARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # One test per program: each start under Wine costs a second or more.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS windows)
endforeach()
