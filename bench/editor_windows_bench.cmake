# The editor's windows drawn in a Dear ImGui context without a window; thumbnails drawn with the
# patterned map graphics when the tests are built.
target_link_libraries(editor_windows_bench PRIVATE vlm_editor_ui vlm_imgui_sdl)
include(${CMAKE_CURRENT_LIST_DIR}/patterned_graphics.cmake)
vlm_bench_patterned_graphics(editor_windows_bench)
# The ghost and grid rows draw the tests' twin map.
target_link_libraries(editor_windows_bench PRIVATE vlm_test_twin)
