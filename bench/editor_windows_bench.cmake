# The editor's windows drawn in a Dear ImGui context without a window.
target_link_libraries(editor_windows_bench PRIVATE vlm_editor_ui vlm_imgui_sdl)
