# Worker starters, the scan loop, live detector switching, capture bookkeeping and the shared
# worker list of shutdown; part of quillane_app.
target_sources(quillane_app PRIVATE
    capture_bookkeeping.cpp
    deferred_worker.cpp
    detector_switcher.cpp
    scan_loop.cpp
    worker_registry.cpp
    workers.cpp
)
target_link_libraries(quillane_app PUBLIC
    quillane_capture
    quillane_hotkeys
    quillane_hunt
    quillane_ingestion
    quillane_ocr
    quillane_skills
)
