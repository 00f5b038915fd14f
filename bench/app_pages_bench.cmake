# The game program's library and the tests' game folder generator with its program-file builds.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_pages_bench PRIVATE vlm_game_program vlm_test_twin)
    target_include_directories(app_pages_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/app/program)
    add_dependencies(app_pages_bench vlm_test_game_files)
    target_compile_definitions(app_pages_bench PRIVATE VLM_GAME_FILES="$<TARGET_FILE:vlm_test_game_files>"
                               VLM_GAME_DATA_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/game_data.py"
                               VLM_BENCH_TWIN_BUILDS)
else()
    set_target_properties(app_pages_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
