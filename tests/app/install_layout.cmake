# Installs the build into a staging prefix of its own and checks what lands there: every file in
# its place and nothing else, and the installed program naming its installed assets folder when it
# starts from another folder with a home of its own.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<checkout> -DWORK_ROOT=<folder> -P install_layout.cmake
file(MAKE_DIRECTORY ${WORK_ROOT})
while(NOT WORK_DIR OR EXISTS ${WORK_DIR})
    string(TIMESTAMP stamp "%s%f" UTC)
    string(RANDOM LENGTH 8 tag)
    set(WORK_DIR ${WORK_ROOT}/install-${stamp}-${tag})
endwhile()
file(MAKE_DIRECTORY ${WORK_DIR}/home ${WORK_DIR}/elsewhere)
file(REAL_PATH ${WORK_DIR} WORK_DIR)
set(prefix ${WORK_DIR}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    set(failure "cmake --install failed (${code}): ${out}${err}")
endif()

if(NOT failure)
    set(expected bin/quillane lib/quillane/splash_loader lib/quillane/libquillane_sound.so
        lib/quillane/libquillane_video.so share/applications/quillane.desktop)
    file(GLOB_RECURSE assets RELATIVE ${SOURCE_DIR}/client/assets ${SOURCE_DIR}/client/assets/*)
    foreach(asset IN LISTS assets)
        list(APPEND expected share/quillane/assets/${asset})
    endforeach()
    foreach(size 16 24 32 48 64 128 256)
        list(APPEND expected share/icons/hicolor/${size}x${size}/apps/quillane.png)
    endforeach()
    file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
    list(SORT expected)
    list(SORT installed)
    if(NOT installed STREQUAL expected)
        set(failure "installed files differ.\nExpected: ${expected}\nInstalled: ${installed}")
    endif()
endif()

if(NOT failure)
    file(READ ${prefix}/share/applications/quillane.desktop entry)
    foreach(line "[Desktop Entry]" "Type=Application" "Exec=quillane" "Icon=quillane" "Categories=Game;Utility;"
            "StartupWMClass=Quillane")
        string(FIND "${entry}" "${line}\n" at)
        if(at LESS 0)
            set(failure "the menu entry lacks \"${line}\": ${entry}")
        endif()
    endforeach()
endif()

if(NOT failure)
    set(ENV{HOME} ${WORK_DIR}/home)
    file(WRITE ${WORK_DIR}/elsewhere/config.json "{\"chat_log_path\": \"chat.log\"}")
    file(WRITE ${WORK_DIR}/elsewhere/chat.log "")
    execute_process(COMMAND ${prefix}/bin/quillane --parse WORKING_DIRECTORY ${WORK_DIR}/elsewhere
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
    if(NOT code EQUAL 0 OR NOT "${out}${err}" MATCHES "Assets: ${prefix}/share/quillane/assets\n")
        set(failure "expected exit 0 and the installed assets folder in the log, got ${code}: ${out}${err}")
    endif()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failure)
    message(FATAL_ERROR "${failure}")
endif()
