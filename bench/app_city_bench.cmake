# Over a real game: the tests' window-less program supplies the context.
if(VLM_BUILD_TESTS)
    target_link_libraries(app_city_bench PRIVATE vlm_test_app)
else()
    set_target_properties(app_city_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
