# Shared compile settings: every target links korvane_settings (warnings, sanitizers).
add_library(korvane_settings INTERFACE)
target_compile_options(korvane_settings INTERFACE -Wall -Wextra -Wpedantic
                                                  -Wnon-virtual-dtor -Wimplicit-fallthrough)
# GCC only (clang, which builds the fuzz targets, rejects these names under -Werror). GCC 12
# reports false positives through std::optional and simdjson inlines. Its -O3 -Wrestrict false
# positives in std::string's replace (GCC PR 105329: a literal prepended or assigned) are
# avoided at the call sites with append instead.
target_compile_options(korvane_settings INTERFACE
                       $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local -Wno-maybe-uninitialized
                                                -Wno-dangling-pointer>)
# GCC 12 inlines std::string concatenation at -O2 and above into memcpy calls that its
# -Wrestrict check misreads as overlapping; any new `"x" + s` can trip it, so the check is
# off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(korvane_settings INTERFACE -Wno-restrict)
endif()
if(KORVANE_WERROR)
  target_compile_options(korvane_settings INTERFACE -Werror)
endif()
if(KORVANE_SANITIZE)
  target_compile_options(korvane_settings INTERFACE -fsanitize=address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(korvane_settings INTERFACE -fsanitize=address,undefined)
endif()
target_compile_definitions(korvane_settings INTERFACE _FILE_OFFSET_BITS=64)

# One static library per subsystem folder: every .cpp under it, its subfolders included, except
# the subfolders named after EXCLUDE (those are libraries of their own).
#   korvane_module(name dir [EXCLUDE sub...] [DEPS dep...])
function(korvane_module name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;DEPS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(sub IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${dir}/${sub}/")
  endforeach()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE korvane_settings ${arg_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  # The app module (a shared object) links the libraries too.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC korvane_settings ${arg_DEPS})
endfunction()

# Test groups bound to an environment, run only where it exists (scripts/test.sh): keyring (a
# private Secret Service), gui (offscreen widgets), x11 (under Xvfb), e2e (the whole app under
# Xvfb and a private bus), screens (reference pictures).
set(KORVANE_TEST_LABELS keyring gui x11 e2e screens)

# One GoogleTest executable per subsystem folder under tests/, its subfolders included. A file
# named after a group (FooKeyringTest.cpp, FooGuiTest.cpp, FooX11Test.cpp, FooE2eTest.cpp,
# FooScreensTest.cpp) goes into an executable of its own, name_<label>, labelled with that group
# alone; LABELS label the rest of the suite.
#   korvane_test_suite(name dir [EXCLUDE sub...] [LABELS label...] [DEPS dep...])
function(korvane_test_suite name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;LABELS;DEPS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(sub IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${dir}/${sub}/")
  endforeach()
  foreach(label IN LISTS KORVANE_TEST_LABELS)
    string(SUBSTRING ${label} 0 1 first)
    string(SUBSTRING ${label} 1 -1 rest)
    string(TOUPPER ${first} first)
    set(grouped ${sources})
    list(FILTER grouped INCLUDE REGEX "${first}${rest}Test\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "${first}${rest}Test\\.cpp$")
    # One label only: test discovery passes PROPERTIES on as a flat list, where a second
    # label would become a property name of its own and be lost. The group's label is the
    # one the runners act on (keyring inside its wrapper, x11 and e2e apart under sanitizers).
    korvane_test_executable(${name}_${label} "${grouped}" "${label}" "${arg_DEPS}")
  endforeach()
  korvane_test_executable(${name} "${sources}" "${arg_LABELS}" "${arg_DEPS}")
endfunction()

function(korvane_test_executable name sources labels deps)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE korvane_settings korvane_test_support ${deps}
                                        GTest::gmock GTest::gtest_main)
  set(properties ENVIRONMENT "KORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
  list(REMOVE_ITEM labels "")
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
