# Build helpers shared by every carvix target.

# Warnings on, and errors, for our own code only.
function(carvix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wimplicit-fallthrough -Werror
    # g++ 12 reports std::string concatenation at -O2/-O3 as overlapping copies (a known false
    # positive in its libstdc++), which would break every optimised build.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# carvix_library(NAME SOURCES... [DEPS ...]): a static library of ours with warnings as errors.
function(carvix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  carvix_warnings(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# carvix_test(NAME SOURCES... [DEPS ...] [LABELS ...]): one GoogleTest executable registered with CTest.
function(carvix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  carvix_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE CARVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
