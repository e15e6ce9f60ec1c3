# Installation, the signature-package index and merge, and the outside components'
# calls, against the doubles in doubles/. Delayed replacements are read back from
# PendingFileRenameOperations and removed again (lock pending_renames).
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/doubles ${CMAKE_CURRENT_BINARY_DIR}/doubles)
set(_ei ${CMAKE_CURRENT_SOURCE_DIR})
add_library(install_fixture STATIC ${_ei}/install_fixture.cpp)
target_link_libraries(install_fixture PUBLIC core_fixture double_journal GTest::gtest)
target_include_directories(install_fixture PUBLIC ${_ei} ${_ei}/doubles)
add_dependencies(install_fixture outside_doubles)

rivlo_add_test(engine_install_test SOURCES ${_ei}/install_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp
               LIBS install_fixture LOCKS pending_renames TIMEOUT 120)
# The shared fixture puts PendingFileRenameOperations back after each test.
rivlo_add_test(engine_signature_test SOURCES ${_ei}/signature_index_test.cpp
               ${_ei}/signature_merge_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp LIBS install_fixture
               LOCKS pending_renames index_pause_events TIMEOUT 120)
