# The HTTP layer against the update server of the tests (update_server.py, with its
# HTTP and SOCKS proxies), and the settings around it.
set(_eh ${CMAKE_CURRENT_SOURCE_DIR})
add_library(http_fixture STATIC ${_eh}/http_fixture.cpp)
target_link_libraries(http_fixture PUBLIC engine ws2_32 GTest::gtest)
target_include_directories(http_fixture PUBLIC ${_eh})

rivlo_add_test(engine_http_test SOURCES ${_eh}/http_layer_test.cpp ${_eh}/download_install_test.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp LIBS http_fixture core_fixture
               SERVER ${_eh}/update_server.py TIMEOUT 120)
# Writes the user's Internet Settings and the updater's key.
rivlo_add_test(engine_http_settings_test SOURCES ${_eh}/http_settings_test.cpp LIBS engine
               LOCKS reg_solvanta reg_internet_settings TIMEOUT 60)
