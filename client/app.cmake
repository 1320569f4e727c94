# Start-up: option parsing, the three run modes and the process entry.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

quillane_add_library(app
    SOURCES
        command_line.cpp
        db_prune.cpp
        run_modes.cpp
        shutdown.cpp
        gui_app.cpp
    DEPENDS
        quillane_core
        quillane_chat_parser
        quillane_ui
        quillane_updater
        Qt6::Widgets
)

# Worker starters, the services they start and the shutdown's worker list.
include(workers.cmake)

add_executable(quillane main.cpp)
target_link_libraries(quillane PRIVATE quillane_app)
quillane_target_defaults(quillane)
