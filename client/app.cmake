# Start-up: option parsing, the three run modes and the process entry.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)

quillane_add_library(app
    SOURCES
        command_line.cpp
        db_prune.cpp
        run_modes.cpp
        shutdown.cpp
        gui_app.cpp
        loading_splash.cpp
        login_splash.cpp
        oauth_shell_auth.cpp
        single_instance.cpp
        window_front.cpp
    DEPENDS
        quillane_core
        quillane_chat_parser
        quillane_ui
        quillane_updater
        quillane_auth
        quillane_api
        Qt6::Widgets
        Qt6::Network
)
set_target_properties(quillane_app PROPERTIES AUTOMOC ON)

# Worker starters, the services they start and the shutdown's worker list.
include(workers.cmake)

add_executable(quillane main.cpp)
target_link_libraries(quillane PRIVATE quillane_app)
quillane_target_defaults(quillane)

# The loading window shown while the main window is built; found next to the client's executable.
add_executable(splash_loader splash_loader.cpp)
target_link_libraries(splash_loader PRIVATE Qt6::Widgets)
quillane_target_defaults(splash_loader)
add_dependencies(quillane splash_loader)
