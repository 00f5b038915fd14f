# The tool rows are timed on the tests' twin map and program file.
target_link_libraries(editor_tools_bench PRIVATE vlm_editor_ui vlm_test_twin)
