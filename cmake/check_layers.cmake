# cmake -DCLIENT_DIR=<client/> -P check_layers.cmake
# The GUI's layers by their includes, which the linker alone does not check (every library sees the
# whole client/ folder): engines include no GUI header; gui_base stands on engines alone; ui/widgets on
# gui_base; ui/shell on ui/widgets; the overlay framework on gui_base alone; a feature's kit
# (ui/<feature>/kit, what other features may show of it) on gui_base, ui/widgets and ui/shell; a
# feature folder on all of these and on every feature's kit, never on another feature's pages;
# start-up (app/) on everything.
cmake_minimum_required(VERSION 3.20)
if(NOT CLIENT_DIR)
    message(FATAL_ERROR "check_layers.cmake: CLIENT_DIR is not set")
endif()

# The layer a path below client/ belongs to: gui_base, ui/<feature>/kit, ui/<folder>, overlay, app,
# or engine.
function(quillane_layer_of path out)
    if(path MATCHES "^gui_base/")
        set(${out} "gui_base" PARENT_SCOPE)
    elseif(path MATCHES "^ui/([A-Za-z0-9_]+)/kit/")
        set(${out} "ui/${CMAKE_MATCH_1}/kit" PARENT_SCOPE)
    elseif(path MATCHES "^ui/([A-Za-z0-9_]+)/")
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
set(QUILLANE_LAYERS_ALLOWED_gui_base "engine;gui_base")
set(QUILLANE_LAYERS_ALLOWED_ui/widgets "engine;gui_base;ui/widgets")
set(QUILLANE_LAYERS_ALLOWED_ui/shell "engine;gui_base;ui/widgets;ui/shell")
set(QUILLANE_LAYERS_ALLOWED_overlay "engine;gui_base;overlay")

# Whether a source of layer `from` may include a header of layer `to`.
function(quillane_layer_allows from to out)
    if(from STREQUAL "app" OR from STREQUAL to)
        set(${out} TRUE PARENT_SCOPE)
    elseif(DEFINED QUILLANE_LAYERS_ALLOWED_${from})
        if(to IN_LIST QUILLANE_LAYERS_ALLOWED_${from})
            set(${out} TRUE PARENT_SCOPE)
        else()
            set(${out} FALSE PARENT_SCOPE)
        endif()
    elseif(from MATCHES "/kit$")
        # A kit stands where a feature does, without the overlays and without any feature's pages.
        if(to MATCHES "^(engine|gui_base|ui/widgets|ui/shell)$")
            set(${out} TRUE PARENT_SCOPE)
        else()
            set(${out} FALSE PARENT_SCOPE)
        endif()
    elseif(to MATCHES "^(engine|gui_base|ui/widgets|ui/shell|overlay)$" OR to MATCHES "^ui/[A-Za-z0-9_]+/kit$")
        # A feature folder: its own kit and every other feature's too.
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The rules themselves, on made-up paths, so that a change to the functions above that lets a
# feature reach another's pages (or a kit a feature's pages) fails here before any source is read.
# Each case: including source|included header|whether it may.
set(self_checks
    "ui/maps/maps_page.cpp|ui/wiki/wiki_page.h|FALSE"
    "ui/maps/maps_page.cpp|ui/tools/loadout/loadout_page.h|FALSE"
    "ui/detail/map_tab.cpp|ui/maps/kit/map_canvas.h|TRUE"
    "ui/wiki/wiki_page.cpp|ui/wiki/kit/wiki_detail.h|TRUE"
    "ui/wiki/kit/wiki_detail.cpp|ui/wiki/wiki_page.h|FALSE"
    "ui/wiki/kit/wiki_detail.cpp|ui/maps/maps_page.h|FALSE"
    "ui/wiki/kit/wiki_detail.cpp|overlay/tool_frame.h|FALSE"
    "ui/wiki/kit/wiki_detail.cpp|ui/widgets/fancy_table.h|TRUE"
    "ui/wiki/kit/wiki_detail.cpp|ui/wiki/kit/wiki_panels.h|TRUE"
    "ui/widgets/fancy_table.cpp|ui/wiki/kit/wiki_detail.h|FALSE"
    "ui/shell/main_window.cpp|ui/maps/kit/map_canvas.h|FALSE"
    "overlay/tool_frame.cpp|ui/widgets/fancy_table.h|FALSE"
    "gui_base/theme.cpp|ui/widgets/fancy_table.h|FALSE"
    "core/json.cpp|gui_base/theme.h|FALSE"
    "app/gui_app.cpp|ui/wiki/wiki_page.h|TRUE")
foreach(check IN LISTS self_checks)
    string(REPLACE "|" ";" parts "${check}")
    list(GET parts 0 source)
    list(GET parts 1 included)
    list(GET parts 2 expected)
    quillane_layer_of("${source}" from)
    quillane_layer_of("${included}" to)
    quillane_layer_allows("${from}" "${to}" allowed)
    if(NOT allowed STREQUAL expected)
        message(FATAL_ERROR "check_layers.cmake: ${source} including ${included} gives ${allowed}, not ${expected}")
    endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${CLIENT_DIR}
    ${CLIENT_DIR}/*.h ${CLIENT_DIR}/*.hpp ${CLIENT_DIR}/*.cpp ${CLIENT_DIR}/*.mm)
set(faults "")
foreach(source IN LISTS sources)
    quillane_layer_of("${source}" from)
    if(from STREQUAL "app")
        continue()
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
        quillane_layer_allows("${from}" "${to}" allowed)
        if(NOT allowed)
            string(APPEND faults "\n  ${source} (${from}) includes ${included} (${to})")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes against the layers:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files keep to the layers")
