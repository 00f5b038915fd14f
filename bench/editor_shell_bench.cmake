# The editor draws the tests' patterned map graphics when the tests are built, else the built-in
# preview graphics (whose sprites are empty).
target_link_libraries(editor_shell_bench PRIVATE vlm_editor_ui vlm_imgui_sdl)
if(TARGET vlm_test_support)
    target_sources(editor_shell_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/render/map_fixtures.cpp)
    target_include_directories(editor_shell_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/render)
    target_link_libraries(editor_shell_bench PRIVATE vlm_test_support)
    target_compile_definitions(editor_shell_bench PRIVATE VLM_BENCH_PATTERNED)
endif()
