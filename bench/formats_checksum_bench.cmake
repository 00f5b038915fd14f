# The checksum benchmark runs zlib's CRC-32 beside ours.
find_package(ZLIB REQUIRED)
target_link_libraries(formats_checksum_bench PRIVATE ZLIB::ZLIB)
