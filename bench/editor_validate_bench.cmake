# The smoke run is timed on the tests' twin map and program file.
target_link_libraries(editor_validate_bench PRIVATE vlm_test_twin)
