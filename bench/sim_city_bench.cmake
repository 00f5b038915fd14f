# The year's digest is taken over the save set the saves library writes.
target_link_libraries(sim_city_bench PRIVATE vlm_save)
