# Tests of the update engine's core: decoders and checks, version comparison,
# update items and index files, and the index-tree walks.

# Installed files with version resources (windres).
add_library(vres_1_2_3_4 SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/vres.c
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/vres.rc)
target_compile_definitions(vres_1_2_3_4 PRIVATE VRES_A=1 VRES_B=2 VRES_C=3 VRES_D=4)
add_library(vres_none SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/vres.c)

# Index trees built by tools/make_index_tree.py from the descriptions in trees/.
set(CORE_TREES_DIR ${CMAKE_CURRENT_BINARY_DIR}/trees)
file(GLOB CORE_TREE_DESCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/trees/*.json)
set(CORE_TREE_STAMPS)
foreach(desc ${CORE_TREE_DESCS})
  get_filename_component(tree ${desc} NAME_WE)
  set(stamp ${CORE_TREES_DIR}/${tree}.stamp)
  # Files named by "copy" are the installed-file fixtures built beside the tests.
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CORE_TREES_DIR}/${tree}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_index_tree.py
            ${desc} ${CORE_TREES_DIR}/${tree} --base $<TARGET_FILE_DIR:vres_1_2_3_4>
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${desc} ${CMAKE_SOURCE_DIR}/tools/make_index_tree.py
            ${CMAKE_SOURCE_DIR}/updater/engine/xor_key.h vres_1_2_3_4
    COMMENT "Index tree ${tree}" VERBATIM)
  list(APPEND CORE_TREE_STAMPS ${stamp})
endforeach()
add_custom_target(core_index_trees DEPENDS ${CORE_TREE_STAMPS})

add_library(core_fixture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/core_fixture.cpp)
target_link_libraries(core_fixture PUBLIC engine test_support)
target_include_directories(core_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_fixture PRIVATE "CORE_TREES_DIR=L\"${CORE_TREES_DIR}\"")
add_dependencies(core_fixture core_index_trees)

rivlo_add_test(decode_test SOURCES decode_test.cpp LIBS core_fixture dep_zlib)

rivlo_add_test(version_test SOURCES version_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp LIBS core_fixture)
add_dependencies(version_test vres_1_2_3_4 vres_none)

# Reads VersionTypes (edition folders) and may run beside programs that write it.
rivlo_add_test(index_file_test SOURCES index_file_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp LIBS core_fixture
               LOCKS reg_solvanta)

# Writes VersionTypes under the suite's machine key.
rivlo_add_test(index_walk_test SOURCES index_walk_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/run_state.cpp LIBS core_fixture
               LOCKS reg_solvanta)

# The index-tree builder itself (a host script: run by Python, not under Wine).
add_test(NAME make_index_tree_test
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_index_tree_test.py)
set_tests_properties(make_index_tree_test PROPERTIES TIMEOUT 60)
