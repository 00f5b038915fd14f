# The test programs' build table knows the generated program file of the test game folder; without the
# tests the benchmark takes a player's own game folder.
if(TARGET vlm_test_twin)
    target_link_libraries(app_sidecar_bench PRIVATE vlm_test_twin)
    target_compile_definitions(app_sidecar_bench PRIVATE VLM_BENCH_TWIN_BUILDS)
endif()
