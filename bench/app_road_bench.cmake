# Over a real game as well when the tests' window-less program is built.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_road_bench PRIVATE vlm_test_app)
    target_compile_definitions(app_road_bench PRIVATE VLM_BENCH_GAME)
endif()
