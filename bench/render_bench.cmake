# The palette conversion is timed against SDL2's 8-bit to RGBA32 blit.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
target_link_libraries(render_bench PRIVATE PkgConfig::SDL2)
