# Tests of the download and update pages, the method and connection pages, the small
# dialogs and the account store.
set(_ar ${CMAKE_CURRENT_LIST_DIR})
# The store lives under HKEY_CLASSES_ROOT (HKLM\Software\Classes under Wine).
rivlo_add_test(app_account_store_test SOURCES ${_ar}/account_store_test.cpp LIBS rivlox_core
               LOCKS reg_adsl_store TIMEOUT 60)
