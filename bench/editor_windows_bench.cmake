# The editor's windows drawn in a Dear ImGui context without a window.
target_link_libraries(editor_windows_bench PRIVATE vlm_editor_ui vlm_imgui_sdl)
# The ghost and grid rows draw the tests' twin map, with the patterned map graphics when the tests
# are built, else with the built-in preview graphics.
target_link_libraries(editor_windows_bench PRIVATE vlm_test_twin)
if(TARGET vlm_test_support)
    target_sources(editor_windows_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/render/map_fixtures.cpp)
    target_include_directories(editor_windows_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/render)
    target_link_libraries(editor_windows_bench PRIVATE vlm_test_support)
    target_compile_definitions(editor_windows_bench PRIVATE VLM_BENCH_PATTERNED)
endif()
