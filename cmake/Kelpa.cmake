# Shared build rules: every target of the project is made through these functions.

function(kelpa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KELPA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kelpa_library(name SOURCES a.cpp ... [DEPS lib ...] [PUBLIC_DEPS lib ...])
function(kelpa_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
    kelpa_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
endfunction()

# The tests' session bus: it starts on demand only the tests' own services (tests/bus), never
# what the machine has installed, so an installed desktop can't change a result.
set(KELPA_TEST_BUS_CONFIG ${PROJECT_SOURCE_DIR}/tests/bus/session.conf)
# kelpa_test_session(SCREEN BUS_CONFIG): the emulator that runs a test program on a bus of that
# configuration and, unless SCREEN is "-", an X server of its own of that size.
function(kelpa_test_session screen bus_config)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/test_session.sh ${screen}
    ${bus_config} PARENT_SCOPE)
endfunction()

# kelpa_test(name SOURCES a_test.cpp ... [DEPS lib ...] [LABELS l ...])
# One GoogleTest program; each test case becomes a ctest test. Tests labelled "desktop" (a whole
# program or web view on an X server of its own) run one at a time, beside the others. Time limits
# are ctest's own (--timeout), which the tests never shorten.
function(kelpa_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Tests find the project's files from here, not from __FILE__, which a compiler cache may
  # shorten to a relative path.
  target_compile_definitions(${name} PRIVATE KELPA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  kelpa_warnings(${name})
  include(GoogleTest)
  set(_properties)
  if(ARG_LABELS)
    list(APPEND _properties LABELS "${ARG_LABELS}")
  endif()
  if("desktop" IN_LIST ARG_LABELS)
    list(APPEND _properties RESOURCE_LOCK desktop)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})
endfunction()

# kelpa_fuzz(name SOURCES target.cpp DEPS lib ...): a libFuzzer program with KELPA_FUZZ; in an
# ordinary build, a test that runs the target once on each of its seeds in fuzz/seeds.
function(kelpa_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KELPA_FUZZ)
    add_executable(${name}_seeds ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_seeds.cpp)
    target_include_directories(${name}_seeds PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name}_seeds PRIVATE ${ARG_DEPS})
    kelpa_warnings(${name}_seeds)
    string(REGEX REPLACE "^fuzz_" "" _seeds ${name})
    add_test(NAME ${name}_seeds COMMAND ${name}_seeds ${PROJECT_SOURCE_DIR}/fuzz/seeds/${_seeds})
    set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz_seeds)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KELPA_FUZZ_TARGETS ${name})
endfunction()

# kelpa_desktop_test(NAME name SOURCES a_test.cpp ... [SCREEN WxH] [PROGRAM] [DEPS lib ...]
#                    [NEEDS target ...] [DEFINITIONS NAME=value ...])
# A test program on an X server of its own (SCREEN, 1280x800 unless given) and the tests' session
# bus, labelled "desktop". PROGRAM makes it a whole-program test: it is built after the program
# and gets its path (KELPA_PROGRAM, which tests/desktop/desktop_tools.hpp requires), the fake
# desktop services and service, the artefacts folder and the dialog presser.
function(kelpa_desktop_test)
  cmake_parse_arguments(ARG "PROGRAM" "NAME;SCREEN" "SOURCES;DEPS;NEEDS;DEFINITIONS" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x800)
  endif()
  kelpa_test_session(${ARG_SCREEN} ${KELPA_TEST_BUS_CONFIG})
  set(_deps ${ARG_DEPS})
  if(ARG_PROGRAM)
    list(APPEND _deps kelpa_fake_desktop kelpa_fake_service)
  endif()
  kelpa_test(${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ${_deps} LABELS desktop)
  if(ARG_PROGRAM)
    add_dependencies(${ARG_NAME} kelpa-timer)
    target_compile_definitions(${ARG_NAME} PRIVATE KELPA_PROGRAM="$<TARGET_FILE:kelpa-timer>"
      KELPA_ARTEFACTS="${CMAKE_BINARY_DIR}/artefacts"
      KELPA_PRESS_BUTTON="${PROJECT_SOURCE_DIR}/tests/desktop/press_button.py")
  endif()
  if(ARG_NEEDS)
    add_dependencies(${ARG_NAME} ${ARG_NEEDS})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  endif()
endfunction()
