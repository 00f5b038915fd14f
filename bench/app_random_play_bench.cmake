# The random play of the tests, from their folder; with the tests built, the build table knows the
# generated program file of the test game folder.
target_include_directories(app_random_play_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
if(TARGET vlm_test_twin)
    target_link_libraries(app_random_play_bench PRIVATE vlm_test_twin)
    target_compile_definitions(app_random_play_bench PRIVATE VLM_BENCH_TWIN_BUILDS)
endif()
