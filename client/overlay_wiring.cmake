# The overlay wiring of the windowed start-up: part of quillane_app, over the overlays and the
# exchange stores.
target_sources(quillane_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/overlay_wiring.cpp)
target_link_libraries(quillane_app PUBLIC quillane_overlay quillane_exchange)
set_target_properties(quillane_app PROPERTIES AUTOMOC ON)
