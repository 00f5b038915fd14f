# The presentation is timed against bare SDL2 texture upload, copy and present.
find_package(SDL2 2.26 REQUIRED CONFIG)
target_link_libraries(platform_bench PRIVATE SDL2::SDL2)
