# Shared compile settings: every target links korvane_settings (warnings, sanitizers).
add_library(korvane_settings INTERFACE)
target_compile_options(korvane_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local
                                                  -Wnon-virtual-dtor -Wimplicit-fallthrough
                                                  # GCC 12 reports false positives through
                                                  # std::optional and simdjson inlines.
                                                  -Wno-maybe-uninitialized -Wno-dangling-pointer)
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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC korvane_settings ${arg_DEPS})
endfunction()

# One GoogleTest executable per subsystem folder under tests/, its subfolders included.
#   korvane_test_suite(name dir [EXCLUDE sub...] [LABELS label...] [DEPS dep...])
function(korvane_test_suite name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;LABELS;DEPS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(sub IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${dir}/${sub}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE korvane_settings korvane_test_support ${arg_DEPS}
                                        GTest::gmock GTest::gtest_main)
  set(properties ENVIRONMENT "KORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(arg_LABELS)
    list(APPEND properties LABELS "${arg_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
