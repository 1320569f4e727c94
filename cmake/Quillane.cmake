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

# Headers almost every translation unit includes, precompiled once and shared (below). Measured
# again on the test programs' batches: Google Test in the tests' header changed nothing; Google
# Test with the main Qt Widgets headers saved 1 to 17 % (8 on average) of the Qt tests' batches,
# about 2 % of a whole build, for a third carrier per kind (the Qt-free tests cannot take it) and
# a 220 MB header that every compile loads. Neither is taken.
set(QUILLANE_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <unordered_map> <utility> <vector>
    <nlohmann/json.hpp> <fmt/format.h>)

# The GUI benchmarks' header adds the Qt Widgets and Google Benchmark headers they include: each is
# a program of one small source at -O2 whose compile parsed these again. With them precompiled the
# 30 compiles took 380 CPU-s instead of 498, and the header, made once, 22: a fifth less.
set(QUILLANE_GUI_BENCH_PCH_HEADERS
    <QApplication> <QWidget> <QDialog> <QFrame> <QLabel> <QBoxLayout> <QPushButton> <QLineEdit>
    <QScrollArea> <QTimer> <QPointer> <QImage> <QPainter> <QAbstractItemModel> <QString>
    <QStringList> <benchmark/benchmark.h>)

# GCC takes a precompiled header only where the compile agrees with the one that made it: the same
# -fPIC/-fPIE, the same warning flags (-Wpedantic changes the predefined macros), the same
# _REENTRANT (-pthread, which libsecret's flags bring to a few targets) and the same definition of
# every macro the headers test (FMT_SHARED). So there is one carrier per kind, an object library
# that compiles like its consumers and whose only work is the header: "engine" for -fPIC (the
# libraries, and every program that links Qt, which asks for -fPIC) and "engine_pie" for the other
# programs. Every target reuses one instead of precompiling its own (each took as long as a heavy
# source). A compile that does not agree after all still builds, from the text headers, and
# -Winvalid-pch (CMake turns it on) says so; CI makes that an error.
set(QUILLANE_SHARED_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QUILLANE_SHARED_PCH ON)
endif()

function(quillane_pch_carrier kind)
    set(carrier quillane_pch_${kind})
    if(TARGET ${carrier})
        return()
    endif()
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quillane_pch/carrier.cpp
        CONTENT "// The precompiled header's carrier: nothing but the header itself.\n")
    add_library(${carrier} OBJECT ${PROJECT_BINARY_DIR}/quillane_pch/carrier.cpp)
    target_link_libraries(${carrier} PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
    target_compile_options(${carrier} PRIVATE ${QUILLANE_WARNINGS} -pthread)
    set(headers ${QUILLANE_PCH_HEADERS})
    if(kind STREQUAL "gui_bench")
        target_link_libraries(${carrier} PRIVATE Qt6::Widgets benchmark::benchmark)
        list(APPEND headers ${QUILLANE_GUI_BENCH_PCH_HEADERS})
    endif()
    # The tests' carriers compile as the tests do (below).
    if(kind MATCHES "_test$")
        target_compile_options(${carrier} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
    endif()
    if(kind MATCHES "^engine_pie")
        set_target_properties(${carrier} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${carrier} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    target_precompile_headers(${carrier} PRIVATE ${headers})
endfunction()

# Whether a target links Qt, directly or through a library of ours.
function(quillane_links_qt target out)
    set(qt OFF)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
        if(library MATCHES "^Qt6::")
            set(qt ON)
        elseif(TARGET ${library})
            get_target_property(through ${library} QUILLANE_LINKS_QT)
            if(through)
                set(qt ON)
            endif()
        endif()
    endforeach()
    set(${out} ${qt} PARENT_SCOPE)
endfunction()

# Call after the target's target_link_libraries: the precompiled header follows what it links.
# quillane_target_defaults(<target> [TEST|GUI_BENCH]): TEST takes the tests' precompiled header,
# GUI_BENCH the GUI benchmarks' (a program that links Qt Widgets and Google Benchmark).
function(quillane_target_defaults target)
    cmake_parse_arguments(ARG "TEST;GUI_BENCH" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE ${QUILLANE_WARNINGS})
    quillane_links_qt(${target} qt)
    set_property(TARGET ${target} PROPERTY QUILLANE_LINKS_QT ${qt})
    if(QUILLANE_NO_PCH)
        return()
    endif()
    if(NOT QUILLANE_SHARED_PCH)
        target_precompile_headers(${target} PRIVATE ${QUILLANE_PCH_HEADERS})
        return()
    endif()
    # The header holds fmt, whose build flags reach a target through fmt::fmt or any library of
    # ours; a target that links neither (the loading window program) compiles without.
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set(ours OFF)
    foreach(library IN LISTS libraries)
        if(library MATCHES "^(quillane_|fmt::fmt$)")
            set(ours ON)
        endif()
    endforeach()
    if(NOT ours)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    set(kind engine)
    if(type STREQUAL "EXECUTABLE" AND NOT qt)
        set(kind engine_pie)
    endif()
    if(ARG_TEST)
        set(kind ${kind}_test)
    elseif(ARG_GUI_BENCH AND kind STREQUAL "engine")
        set(kind gui_bench)
    endif()
    quillane_pch_carrier(${kind})
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM quillane_pch_${kind})
endfunction()

# quillane_test_runs(<test target> <program>...): the test starts these programs, so building the
# test builds them; only its link waits for them. (add_dependencies would hold every compile of the
# test until the programs and all they link are built, leaving the heaviest tests for the end.)
function(quillane_test_runs test)
    foreach(program IN LISTS ARGN)
        set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    endforeach()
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
    quillane_unity(quillane_${name})
endfunction()

# How the tests of one binary become CTest tests. 0: each test case is its own CTest test, found
# when the tests run (pick cases with ctest -R). N > 0: each binary runs as N CTest tests, every one
# taking a share of its cases (Google Test's sharding). A test process loads a few hundred shared
# libraries (Qt, OpenCV and theirs) before its first case, which costs more than most cases do, so
# the full run (scripts/test) starts each binary a few times instead of once per case.
set(QUILLANE_TEST_SHARDS 0 CACHE STRING "CTest tests per test binary (0: one per test case)")
set(QUILLANE_TEST_CASE_TIMEOUT 300 CACHE STRING "Seconds a test case of the Windows build may run under Wine")

# quillane_add_test(<name> [SEPARATE_CASES] SOURCES ... [DEPENDS ...])
# One Google Test binary, registered with CTest as QUILLANE_TEST_SHARDS says; SEPARATE_CASES keeps
# each case its own CTest test whatever it says: the program's own cases (tests/app), which start
# the whole client beside X servers of their own, each keep a fresh process.
# The test programs the Windows build leaves out, each with its reason, are the "program" lines of
# scripts/windows/skipped.tsv (scripts/windows/test prints them as skipped).
if(WIN32)
    # A line added or removed there changes what is built: the build configures again.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/scripts/windows/skipped.tsv)
    file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows/skipped.tsv QUILLANE_WINDOWS_SKIPPED REGEX "^program\t")
    list(TRANSFORM QUILLANE_WINDOWS_SKIPPED REPLACE "^program\t([^\t]+)\t.*$" "\\1")
    file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows/skipped.tsv QUILLANE_WINDOWS_SKIPPED_SOURCES REGEX "^source\t")
    list(TRANSFORM QUILLANE_WINDOWS_SKIPPED_SOURCES REPLACE "^source\t([^\t]+)\t.*$" "${PROJECT_SOURCE_DIR}/\\1")
endif()

function(quillane_add_test name)
    cmake_parse_arguments(ARG "SEPARATE_CASES" "" "SOURCES;DEPENDS" ${ARGN})
    if(WIN32)
        foreach(source IN LISTS ARG_SOURCES)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
            if(path IN_LIST QUILLANE_WINDOWS_SKIPPED_SOURCES)
                list(REMOVE_ITEM ARG_SOURCES ${source})
            endif()
        endforeach()
    endif()
    # Each test program owns the program's work queues for its run, as start-up does.
    add_executable(test_${name} ${ARG_SOURCES} $<TARGET_OBJECTS:quillane_test_work_queues>
        $<TARGET_OBJECTS:quillane_test_case_limit>)
    # Left out of the Windows build: the target stays (its CMakeLists may go on to configure it),
    # but nothing builds or runs it.
    if(WIN32 AND "test_${name}" IN_LIST QUILLANE_WINDOWS_SKIPPED)
        set_target_properties(test_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
        target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest)
        return()
    endif()
    target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} quillane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    quillane_target_defaults(test_${name} TEST)
    # The tests' own code is not optimised, unlike the libraries they test and the support code
    # (which keep -O2, as do the benchmarks): it runs once, and -O0 compiles it in about a quarter
    # less time than -Og (half of -O2). -O0 leaves __OPTIMIZE__ undefined, which the precompiled
    # header must agree with, so the tests have carriers of their own.
    target_compile_options(test_${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
    quillane_unity(test_${name} TEST)
    set(data "QUILLANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
    if(QUILLANE_TEST_SHARDS GREATER 0 AND NOT ARG_SEPARATE_CASES)
        math(EXPR last "${QUILLANE_TEST_SHARDS} - 1")
        # Under Wine a wait that never ends fails its own case after QUILLANE_TEST_CASE_TIMEOUT
        # seconds (tests/support/case_time_limit.cpp) instead of holding its share until the limit
        # below. A case that is a CTest test of its own has CTest's limit to itself.
        if(WIN32)
            string(APPEND data ";QUILLANE_TEST_CASE_TIMEOUT=${QUILLANE_TEST_CASE_TIMEOUT}")
        endif()
        foreach(shard RANGE ${last})
            add_test(NAME test_${name}/${shard} COMMAND test_${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            # A share holds many cases: it gets the time of many. A skipped case shows in the
            # output, but the share passes when its other cases do.
            set_tests_properties(test_${name}/${shard} PROPERTIES TIMEOUT 1800
                ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${QUILLANE_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
                ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
        endforeach()
        return()
    endif()
    include(GoogleTest)
    # The discovery script splits every list it is handed, so a two-entry ENVIRONMENT value would
    # arrive as one variable and a stray property. Each variable therefore travels as the single
    # value of its own property.
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES
            ENVIRONMENT "${data}"
            ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
endfunction()

# Unity files: each batch of a target's sources compiles as one translation unit, so the Qt, Google
# Test, JSON and fmt headers are parsed and their templates instantiated once per batch instead of
# once per source. CMake's own UNITY_BUILD writes absolute paths into its unity files, which would
# make every compile miss the compiler cache in a clone elsewhere; these name each source relative
# to the checkout ("client/hunt/x.cpp"), found through the checkout's root given to the unity file
# alone. A source that cannot join stays alone: one with definitions, options or include folders of
# its own, or one marked SKIP_UNITY_BUILD_INCLUSION (macros it leaves behind, names it cannot
# share). Names local to a source must differ from those of every other source of its target.
option(QUILLANE_UNITY "Compile each target's sources in unity batches" ON)
# A batch's cost is that of its sources' code, which their size measures; the headers they include
# are parsed once per batch whatever its size. The budgets are in KiB of source per batch.
set(QUILLANE_UNITY_KB 256 CACHE STRING "KiB of source per unity file of a library")
set(QUILLANE_TEST_UNITY_KB 256 CACHE STRING "KiB of source per unity file of a test program")

# quillane_unity(<target> [TEST]): the target's sources join unity files at the end of
# configuration, once every source and source property is known; TEST takes the tests' budget.
function(quillane_unity target)
    cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
    if(NOT QUILLANE_UNITY)
        return()
    endif()
    set(budget ${QUILLANE_UNITY_KB})
    if(ARG_TEST)
        set(budget ${QUILLANE_TEST_UNITY_KB})
    endif()
    set_property(TARGET ${target} PROPERTY QUILLANE_UNITY_KB ${budget})
    set_property(GLOBAL APPEND PROPERTY QUILLANE_UNITY_TARGETS ${target})
endfunction()

function(quillane_unity_write target)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(budget ${target} QUILLANE_UNITY_KB)
    set(joining)
    set(costs)
    set(total 0)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE inside)
        if(NOT inside)
            continue()
        endif()
        set(alone OFF)
        foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY)
            get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(alone ON)
            endif()
        endforeach()
        # The Windows SDK's headers define macros (ERROR, DELETE, interface, near) that must not
        # reach the other sources of a batch.
        if(WIN32 AND NOT alone)
            file(STRINGS ${source} sdk LIMIT_COUNT 1 REGEX
                "^#include <(windows|winsock2|ws2tcpip|shlobj|shellapi|objbase|mmdeviceapi|audioclient|dbghelp|wincred|bcrypt|dshow|psapi|tlhelp32)\\.h>")
            if(sdk)
                set(alone ON)
            endif()
        endif()
        if(NOT alone)
            list(APPEND joining ${source})
            file(SIZE ${source} size)
            list(APPEND costs ${size})
            math(EXPR total "${total} + ${size}")
        endif()
    endforeach()
    list(LENGTH joining count)
    if(count LESS 2)
        return()
    endif()
    # The fewest batches the budget allows, each taking the sources in their listed order (a
    # CMakeLists may put a source last on purpose) up to an even share of the whole.
    math(EXPR batches "(${total} + ${budget} * 1024 - 1) / (${budget} * 1024)")
    set(batch 1)
    set(done 0)
    set(content "")
    set(mocs "")
    set(unity_files)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        list(GET joining ${index} source)
        list(GET costs ${index} size)
        # A source joins the batch whose share holds the larger half of it.
        math(EXPR middle "${done} + ${size} / 2")
        math(EXPR share "${total} * ${batch} / ${batches}")
        if(middle GREATER share AND NOT content STREQUAL "")
            quillane_unity_file(${target} ${binary_dir} ${batch} "${content}${mocs}" unity)
            list(APPEND unity_files ${unity})
            math(EXPR batch "${batch} + 1")
            set(content "")
            set(mocs "")
        endif()
        quillane_unity_moc(${target} ${source} moc)
        string(APPEND mocs "${moc}")
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        string(APPEND content "#include \"${source}\"\n")
        math(EXPR done "${done} + ${size}")
    endforeach()
    quillane_unity_file(${target} ${binary_dir} ${batch} "${content}${mocs}" unity)
    list(APPEND unity_files ${unity})
    set_source_files_properties(${joining} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unity_files})
    set_source_files_properties(${unity_files} TARGET_DIRECTORY ${target} PROPERTIES
        INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
endfunction()

# quillane_unity_moc(<target> <source> <out>): where the target runs moc and the source's own
# header declares a Q_OBJECT class, the include of that header's moc code, which then compiles at
# the end of the source's batch (whose headers are parsed already, metatype declarations included)
# instead of in the target's separate moc unit. The include names the header's path below client/ or tests/ (the target's include
# folders), so the moc code lands below the target's own autogen include folder.
function(quillane_unity_moc target source out)
    set(${out} "" PARENT_SCOPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
        return()
    endif()
    cmake_path(REPLACE_EXTENSION source LAST_ONLY .h OUTPUT_VARIABLE header)
    if(NOT EXISTS ${header})
        return()
    endif()
    file(STRINGS ${header} macros REGEX "^[ \t]*Q_(OBJECT|GADGET|NAMESPACE)([^A-Za-z0-9_]|$)" LIMIT_COUNT 1)
    if(NOT macros)
        return()
    endif()
    foreach(root client tests)
        set(prefix ${PROJECT_SOURCE_DIR}/${root})
        cmake_path(IS_PREFIX prefix ${header} NORMALIZE below)
        if(below)
            cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE relative)
            cmake_path(GET relative PARENT_PATH folder)
            cmake_path(GET relative STEM stem)
            if(folder)
                set(folder "${folder}/")
            endif()
            set(${out} "#include \"${folder}moc_${stem}.cpp\"\n" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(quillane_unity_file target binary_dir batch includes out)
    set(unity ${binary_dir}/quillane_unity/${target}_${batch}.cpp)
    file(CONFIGURE OUTPUT ${unity} CONTENT
        "// Generated by cmake/Quillane.cmake: sources of ${target} compiled as one unit.\n${includes}" @ONLY)
    set(${out} ${unity} PARENT_SCOPE)
endfunction()

function(quillane_unity_write_all)
    get_property(targets GLOBAL PROPERTY QUILLANE_UNITY_TARGETS)
    foreach(target IN LISTS targets)
        quillane_unity_write(${target})
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quillane_unity_write_all)
