# An item section read whole answers every key as the per-key profile calls do.
rivlo_add_test(profile_section_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/profile_section_test.cpp
               LIBS core_fixture TIMEOUT 60)
