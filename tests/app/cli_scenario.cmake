# Runs the program in one start-up scenario and checks its exit code and output.
# Every run has a folder of its own under WORK_ROOT (also the program's home), removed at the end,
# so runs of the same scenario at the same time (two test runs in one build folder) never meet.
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
    execute_process(COMMAND ${PROGRAM} --bogus RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
    if(NOT code EQUAL 2 OR NOT err MATCHES "unrecognized arguments: --bogus")
        set(failure "expected exit 2 and a usage error, got ${code}: ${err}")
    endif()
elseif(SCENARIO STREQUAL "bad_config")
    file(WRITE ${WORK_DIR}/config.json "{\"overlay_opacity\": \"high\"}")
    execute_process(COMMAND ${PROGRAM} --parse --config config.json WORKING_DIRECTORY ${WORK_DIR}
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
    execute_process(COMMAND ${PROGRAM} --parse --headless --config config.json WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
    if(NOT code EQUAL 0 OR NOT out MATCHES "Batch parse complete" OR out MATCHES "Running headless")
        set(failure "expected batch mode only and exit 0, got ${code}: ${out}${err}")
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
