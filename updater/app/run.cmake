# The download and update pages with their workers, the method page, the connection
# set-up pages, the small dialogs and the ADSL account store, with their pictures
# (drawn at build time by tools/make_rivlox_page_art.py into the frame's art folder).
set(_rp ${CMAKE_CURRENT_LIST_DIR})
set(RIVLOX_PAGE_ART_FILES ${RIVLOX_ART}/download_status.bmp ${RIVLOX_ART}/report_icons.bmp
  ${RIVLOX_ART}/update_picture.bmp ${RIVLOX_ART}/hand.cur)
add_custom_command(OUTPUT ${RIVLOX_PAGE_ART_FILES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_rivlox_page_art.py ${RIVLOX_ART}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_rivlox_page_art.py
          ${CMAKE_SOURCE_DIR}/tools/make_rivlox_art.py ${CMAKE_SOURCE_DIR}/tools/make_setup_art.py
  COMMENT "Drawing the pictures of the updater's download and update pages")
add_custom_target(rivlox_page_art DEPENDS ${RIVLOX_PAGE_ART_FILES})
add_dependencies(rivlox_resources rivlox_page_art)
set_property(SOURCE ${_rp}/rivlox.rc APPEND PROPERTY OBJECT_DEPENDS
  ${_rp}/run_resource.h ${_rp}/run_pages.rc ${RIVLOX_PAGE_ART_FILES})

target_sources(rivlox_core PRIVATE
  ${_rp}/account_store.cpp ${_rp}/connection_pages.cpp ${_rp}/data_exchange.cpp
  ${_rp}/download_files_dlg.cpp ${_rp}/download_run.cpp ${_rp}/proxy_dialogs.cpp
  ${_rp}/select_method_dlg.cpp ${_rp}/small_dialogs.cpp ${_rp}/update_file_dlg.cpp
  ${_rp}/update_run.cpp)
