# The local store and what lives beside it: SQLite through its C API, SHA-256 from OpenSSL.
find_package(SQLite3 REQUIRED GLOBAL)
find_package(OpenSSL REQUIRED COMPONENTS Crypto GLOBAL)

target_sources(quillane_core PRIVATE
    database.cpp
    database_capture.cpp
    database_claim.cpp
    database_hunt.cpp
    database_markup.cpp
    database_schema.cpp
    database_skills.cpp
    database_tracker.cpp
    database_upload.cpp
    file_hash.cpp
    iso_time.cpp
    skill_id_map.cpp
    sqlite_connection.cpp)
target_link_libraries(quillane_core PUBLIC SQLite::SQLite3 OpenSSL::Crypto)
target_sources(quillane_core PRIVATE database_chat.cpp)
target_sources(quillane_core PRIVATE database_prune.cpp)
