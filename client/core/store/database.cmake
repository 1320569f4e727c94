# The local store and what lives beside it: SQLite through its C API, SHA-256 from OpenSSL. The
# owners' table classes are built by their own areas.
find_package(SQLite3 REQUIRED GLOBAL)
find_package(OpenSSL REQUIRED COMPONENTS Crypto GLOBAL)

target_sources(quillane_core PRIVATE
    store/combat_lines.cpp
    store/database.cpp
    store/database_claim.cpp
    store/database_inventory.cpp
    store/database_prune.cpp
    store/database_schema.cpp
    store/sqlite_connection.cpp
    file_hash.cpp
    iso_time.cpp
    skill_id_map.cpp)
target_link_libraries(quillane_core PUBLIC SQLite::SQLite3 OpenSSL::Crypto)
