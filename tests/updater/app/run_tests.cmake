# Tests of the download and update pages, the method and connection pages, the small
# dialogs and the account store.
set(_ar ${CMAKE_CURRENT_LIST_DIR})
# The store lives under HKEY_CLASSES_ROOT (HKLM\Software\Classes under Wine).
rivlo_add_test(app_account_store_test SOURCES ${_ar}/account_store_test.cpp LIBS rivlox_core
               LOCKS reg_adsl_store TIMEOUT 60)

# Release trees come from trees/*.json like the index trees above; tools/serve_release.py
# serves them with faults on request, and mounts a 256 KiB drive R: for the full disk.
add_library(run_testkit STATIC ${_ar}/run_testkit.cpp)
target_link_libraries(run_testkit PUBLIC app_testkit)
target_include_directories(run_testkit PUBLIC ${_ar})
target_compile_definitions(run_testkit PRIVATE "RUN_TREES_DIR=L\"${APP_TREES_DIR}\"")
add_dependencies(run_testkit app_index_trees)
set(RELEASE_SERVER ${CMAKE_SOURCE_DIR}/tools/serve_release.py)

rivlo_add_test(app_download_run_test SOURCES ${_ar}/download_run_test.cpp LIBS run_testkit
               SERVER ${RELEASE_SERVER} SERVER_ARGS ${APP_TREES_DIR} --small-drive R:262144
               LOCKS small_drive rivlox_named_objects TIMEOUT 180)
# The update page installs into the test's installation and schedules replacements at the
# next start (read back and put back under pending_renames).
rivlo_add_test(app_update_page_test SOURCES ${_ar}/update_page_test.cpp ${_ar}/gui_main.cpp
               LIBS run_testkit NO_GTEST_MAIN SERVER ${RELEASE_SERVER} SERVER_ARGS ${APP_TREES_DIR}
               LOCKS pending_renames rivlox_named_objects reg_solvanta TIMEOUT 240)
target_include_directories(app_update_page_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/updater/engine)
rivlo_add_test(app_download_page_test SOURCES ${_ar}/download_page_test.cpp ${_ar}/gui_main.cpp
               LIBS run_testkit NO_GTEST_MAIN SERVER ${RELEASE_SERVER} SERVER_ARGS ${APP_TREES_DIR}
               LOCKS rivlox_named_objects reg_solvanta TIMEOUT 180)
# The welcome page's choice and the proxy dialogs' Internet Explorer settings live in the
# current user's registry; the account in the store under HKEY_CLASSES_ROOT.
rivlo_add_test(app_connection_pages_test SOURCES ${_ar}/connection_pages_test.cpp
               ${_ar}/gui_main.cpp LIBS run_testkit NO_GTEST_MAIN
               SERVER ${APP_SERVER} SERVER_ARGS ${APP_TREES_DIR}
               LOCKS rivlox_named_objects reg_solvanta reg_internet_settings reg_adsl_store
               TIMEOUT 120)
rivlo_add_test(app_method_page_test SOURCES ${_ar}/method_page_test.cpp ${_ar}/gui_main.cpp
               LIBS run_testkit NO_GTEST_MAIN SERVER ${APP_SERVER} SERVER_ARGS ${APP_TREES_DIR}
               LOCKS rivlox_named_objects reg_solvanta TIMEOUT 120)
