# The map picture rows run over a real game when the tests' window-less program is built.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_panel_bench PRIVATE vlm_test_app)
    target_compile_definitions(app_panel_bench PRIVATE VLM_BENCH_GAME)
endif()
