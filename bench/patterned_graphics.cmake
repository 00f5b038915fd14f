# A benchmark of the editor draws the tests' patterned map graphics when the tests are built, else
# the built-in preview graphics (whose sprites are empty).
function(vlm_bench_patterned_graphics target)
    if(TARGET vlm_test_support)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render/map_fixtures.cpp)
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render)
        target_link_libraries(${target} PRIVATE vlm_test_support)
        target_compile_definitions(${target} PRIVATE VLM_BENCH_PATTERNED)
    endif()
endfunction()
