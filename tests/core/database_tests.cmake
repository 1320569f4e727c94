# The store's tests, in the core test binary.
target_sources(test_core PRIVATE
    store_fixture.cpp
    test_database.cpp
    test_database_capture.cpp
    test_database_hunt.cpp
    test_database_markup.cpp
    test_database_schema.cpp
    test_database_skills.cpp
    test_database_tracker.cpp
    test_database_upload.cpp
    test_skill_id_map.cpp)
