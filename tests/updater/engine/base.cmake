# Engine base: suite folders, settings rows, product data, the packed-stream decoder,
# the update log, the run state and the start-up clean-up.
# Programs that touch the suite's registry keys share the lock reg_solvanta.
set(_eb ${CMAKE_CURRENT_SOURCE_DIR})
rivlo_add_test(engine_depack_test SOURCES ${_eb}/depack_test.cpp LIBS engine TIMEOUT 60)
rivlo_add_test(engine_product_data_test SOURCES ${_eb}/product_data_test.cpp LIBS engine
               LOCKS reg_solvanta TIMEOUT 60)
rivlo_add_test(engine_suite_test SOURCES ${_eb}/suite_paths_test.cpp ${_eb}/settings_rows_test.cpp
               LIBS engine LOCKS reg_solvanta TIMEOUT 60)
rivlo_add_test(engine_update_log_test SOURCES ${_eb}/update_log_test.cpp LIBS engine TIMEOUT 60)
rivlo_add_test(engine_update_data_test SOURCES ${_eb}/update_data_test.cpp LIBS engine
               LOCKS reg_solvanta TIMEOUT 60)
rivlo_add_test(engine_cleanup_test SOURCES ${_eb}/download_cleanup_test.cpp LIBS engine
               LOCKS pending_renames TIMEOUT 60)
