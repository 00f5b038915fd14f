# The synthesiser benchmark runs libadplug's reference emulators beside ours.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ADPLUG REQUIRED IMPORTED_TARGET GLOBAL adplug)
target_link_libraries(formats_opl_bench PRIVATE PkgConfig::ADPLUG)
