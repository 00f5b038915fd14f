# The map view is timed against the same blits done by SDL2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
target_link_libraries(render_map_bench PRIVATE PkgConfig::SDL2)
