# cmake -DCLIENT_DIR=<client/> -P check_layers.cmake
# The GUI's layers by their includes, which the linker alone does not check (every library sees the
cmake_minimum_required(VERSION 3.20)
# whole client/ folder): engines include no GUI header; ui/base stands on engines alone; ui/widgets on
# ui/base; ui/shell on ui/widgets; the overlay framework on ui/base alone; a feature folder on all of
# these, never on another feature; start-up (app/) on everything.
if(NOT CLIENT_DIR)
    message(FATAL_ERROR "check_layers.cmake: CLIENT_DIR is not set")
endif()

# The layer a path below client/ belongs to: ui/<folder>, overlay, app, or engine.
function(quillane_layer_of path out)
    if(path MATCHES "^ui/([A-Za-z0-9_]+)/")
        set(${out} "ui/${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(path MATCHES "^overlay/")
        set(${out} "overlay" PARENT_SCOPE)
    elseif(path MATCHES "^app/")
        set(${out} "app" PARENT_SCOPE)
    else()
        set(${out} "engine" PARENT_SCOPE)
    endif()
endfunction()

set(QUILLANE_LAYERS_ALLOWED_engine "engine")
set(QUILLANE_LAYERS_ALLOWED_ui/base "engine;ui/base")
set(QUILLANE_LAYERS_ALLOWED_ui/widgets "engine;ui/base;ui/widgets")
set(QUILLANE_LAYERS_ALLOWED_ui/shell "engine;ui/base;ui/widgets;ui/shell")
set(QUILLANE_LAYERS_ALLOWED_overlay "engine;ui/base;overlay")

file(GLOB_RECURSE sources RELATIVE ${CLIENT_DIR}
    ${CLIENT_DIR}/*.h ${CLIENT_DIR}/*.hpp ${CLIENT_DIR}/*.cpp ${CLIENT_DIR}/*.mm)
set(faults "")
foreach(source IN LISTS sources)
    quillane_layer_of("${source}" from)
    if(from STREQUAL "app")
        continue()
    endif()
    if(DEFINED QUILLANE_LAYERS_ALLOWED_${from})
        set(allowed ${QUILLANE_LAYERS_ALLOWED_${from}})
    else()
        # A feature folder.
        set(allowed engine ui/base ui/widgets ui/shell overlay ${from})
    endif()
    file(STRINGS ${CLIENT_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        if(NOT line MATCHES "include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
        # A header beside its source, named without a folder.
        if(NOT included MATCHES "/")
            continue()
        endif()
        quillane_layer_of("${included}" to)
        if(NOT to IN_LIST allowed)
            string(APPEND faults "\n  ${source} (${from}) includes ${included} (${to})")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes against the layers:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files keep to the layers")
