# The canvas's picture copy and fill are timed against SDL2's 8-bit blit and fill.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
target_link_libraries(ui_canvas_bench PRIVATE PkgConfig::SDL2)
