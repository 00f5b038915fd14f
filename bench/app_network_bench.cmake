# It plays a real game through the tests' window-less program.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_network_bench PRIVATE vlm_test_app)
    target_compile_definitions(app_network_bench PRIVATE VLM_BENCH_GAME)
endif()
