# The download and update pages with their workers, the method page, the connection
# set-up pages, the small dialogs and the ADSL account store.
target_sources(rivlox_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_store.cpp)
