# The command benchmarks build their maps with the tests' fixtures, which are test classes; without
# the tests there is nothing to build them from.
if(TARGET vlm_test_support)
    target_link_libraries(sim_commands_bench PRIVATE vlm_test_support GTest::gtest)
else()
    set_target_properties(sim_commands_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
