# Runs the program in one start-up scenario and checks its exit code and output.
# Every run has a folder of its own under WORK_ROOT (also the program's home), removed at the end,
# so runs of the same scenario at the same time (two test runs in one build folder) never meet.
# EMULATOR (Wine, for the Windows build) starts the program when it is set.
if(WORK_ROOT)
    file(MAKE_DIRECTORY ${WORK_ROOT})
    while(NOT WORK_DIR OR EXISTS ${WORK_DIR})
        string(TIMESTAMP stamp "%s%f" UTC)
        string(RANDOM LENGTH 8 tag)
        set(WORK_DIR ${WORK_ROOT}/${SCENARIO}-${stamp}-${tag})
    endwhile()
    file(MAKE_DIRECTORY ${WORK_DIR})
    set(ENV{HOME} ${WORK_DIR})
endif()

if(SCENARIO STREQUAL "bogus")
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} --bogus RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
    if(NOT code EQUAL 2 OR NOT err MATCHES "unrecognized arguments: --bogus")
        set(failure "expected exit 2 and a usage error, got ${code}: ${err}")
    endif()
elseif(SCENARIO STREQUAL "bad_config")
    file(WRITE ${WORK_DIR}/config.json "{\"overlay_opacity\": \"high\"}")
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} --parse --config config.json WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
    if(NOT code EQUAL 1 OR NOT "${out}${err}" MATCHES "Config load failed")
        set(failure "expected exit 1 with 'Config load failed', got ${code}: ${out}${err}")
    endif()
    # The traceback names the call, the file it read and the error with its key and value.
    if(NOT err MATCHES "Traceback \\(most recent call last\\):\n  in app_main: load_config\\(\"config.json\"\\)\n"
       OR NOT err MATCHES "reading [^\n]*config.json"
       OR NOT err MATCHES "\nConfigError: overlay_opacity: [^\n]*\"high\"")
        set(failure "expected the full traceback of the configuration error, got: ${err}")
    endif()
elseif(SCENARIO STREQUAL "batch")
    file(WRITE ${WORK_DIR}/config.json "{\"chat_log_path\": \"chat.log\", \"database_path\": \"data/test.db\"}")
    file(WRITE ${WORK_DIR}/chat.log "")
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} --parse --headless --config config.json WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
    if(NOT code EQUAL 0 OR NOT out MATCHES "Batch parse complete" OR out MATCHES "Running headless")
        set(failure "expected batch mode only and exit 0, got ${code}: ${out}${err}")
    endif()
elseif(SCENARIO STREQUAL "parse_rows")
    # A generated hunt log of 3,000 lines, read once: the store must hold what the summary in
    # SUMMARY says (the same on Linux and, under Wine, on Windows). The log's times are local: UTC
    # makes them the same instants wherever the test runs (Wine takes the zone from TZ too).
    set(ENV{TZ} UTC)
    execute_process(COMMAND ${PYTHON} ${GENERATOR} --lines 3000 --seed 205 --start "2026-01-05 10:00:00"
        -o ${WORK_DIR}/chat.log RESULT_VARIABLE code)
    file(WRITE ${WORK_DIR}/config.json "{\"chat_log_path\": \"chat.log\", \"database_path\": \"data/test.db\"}")
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} --parse --config config.json WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 300)
    if(NOT code EQUAL 0)
        set(failure "expected the batch parse to end with 0, got ${code}: ${out}${err}")
    else()
        execute_process(COMMAND ${EMULATOR} ${SUMMARY_PROGRAM} data/test.db WORKING_DIRECTORY ${WORK_DIR}
            RESULT_VARIABLE code OUTPUT_VARIABLE summary ERROR_VARIABLE err)
        string(REPLACE "\r" "" summary "${summary}")
        file(READ ${SUMMARY} expected)
        if(NOT code EQUAL 0 OR NOT summary STREQUAL expected)
            set(failure "the store holds other rows than ${SUMMARY}:\n${summary}${err}")
        endif()
    endif()
else()
    set(failure "unknown scenario ${SCENARIO}")
endif()

if(WORK_DIR)
    file(REMOVE_RECURSE ${WORK_DIR})
endif()
if(failure)
    message(FATAL_ERROR "${failure}")
endif()
