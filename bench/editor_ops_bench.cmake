# The dry run and demolish rows are timed on the tests' twin map and program file.
target_link_libraries(editor_ops_bench PRIVATE vlm_test_twin)
