# The programs it starts, the game program's library, and the tests' game folder generator with
# its program-file builds.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_program_bench PRIVATE vlm_game_program vlm_test_twin)
    add_dependencies(app_program_bench velmora velmora-cli vlm_test_game_files)
    target_compile_definitions(app_program_bench PRIVATE VLM_VELMORA="$<TARGET_FILE:velmora>"
                               VLM_VELMORA_CLI="$<TARGET_FILE:velmora-cli>"
                               VLM_GAME_FILES="$<TARGET_FILE:vlm_test_game_files>"
                               VLM_GAME_DATA_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/game_data.py")
else()
    set_target_properties(app_program_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
