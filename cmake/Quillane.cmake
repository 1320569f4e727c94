# Helpers shared by every area: one static library per area, one test binary per area.

# Records are aggregates whose members have defaults, filled with designated initialisers that name
# only what differs ({.note = "checked"}); GCC 12 reports every member left out, even there, so that
# one -Wextra warning is off.
set(QUILLANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)

# CI builds (scripts/setup.sh with CI=true) fail on any warning, so the build stays warning-free.
option(QUILLANE_WERROR "Treat compiler warnings as errors" OFF)
if(QUILLANE_WERROR)
    list(APPEND QUILLANE_WARNINGS -Werror)
endif()

# Headers almost every translation unit includes; precompiled once per target.
set(QUILLANE_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <unordered_map> <utility> <vector>
    <nlohmann/json.hpp> <fmt/format.h>)

function(quillane_target_defaults target)
    target_compile_options(${target} PRIVATE ${QUILLANE_WARNINGS})
    if(NOT QUILLANE_NO_PCH)
        target_precompile_headers(${target} PRIVATE ${QUILLANE_PCH_HEADERS})
    endif()
endfunction()

# quillane_add_library(<name> SOURCES ... [DEPENDS ...])
# Creates the static library quillane_<name>; headers are included as "<area>/<file>.h"
# relative to client/.
function(quillane_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(quillane_${name} STATIC ${ARG_SOURCES})
    target_include_directories(quillane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/client)
    target_link_libraries(quillane_${name} PUBLIC ${ARG_DEPENDS})
    quillane_target_defaults(quillane_${name})
endfunction()

# quillane_add_test(<name> SOURCES ... [DEPENDS ...])
# One Google Test binary; each test case is its own CTest test, found when the tests run.
function(quillane_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(test_${name} ${ARG_SOURCES})
    target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} quillane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    quillane_target_defaults(test_${name})
    include(GoogleTest)
    # The discovery script splits every list it is handed, so a two-entry ENVIRONMENT value would
    # arrive as one variable and a stray property. Each variable therefore travels as the single
    # value of its own property.
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES
            ENVIRONMENT "QUILLANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data"
            ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
endfunction()
