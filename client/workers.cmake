# Worker starters, the scan loop, live detector switching, capture bookkeeping and the shared
# worker list of shutdown; part of quillane_app.
target_sources(quillane_app PRIVATE
    worker_registry.cpp
)
