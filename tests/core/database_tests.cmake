# The store's shared part, in the core test binary; the tests of each owner's tables are in the
# owner's test folder.
target_sources(test_core PRIVATE
    test_combat_lines.cpp
    test_database.cpp
    test_database_schema.cpp
    test_database_inventory.cpp
    test_skill_id_map.cpp)
