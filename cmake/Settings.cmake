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

# One static library per module; its sources are every .cpp in the folder.
function(korvane_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE korvane_settings ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC korvane_settings ${ARGN})
endfunction()

# One GoogleTest executable per module folder under tests/.
function(korvane_test_suite name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE korvane_settings korvane_test_support ${ARGN}
                                        GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "KORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
