#include <vlm/formats/write_file.hpp>

#include <cerrno>
#include <fstream>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw_format_error(log::to_utf8(path), ": cannot create file: ", open_failure_text(path, errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail()) throw_format_error(log::to_utf8(path), ": writing ", bytes.size(), " bytes failed");
}

} // namespace vlm::formats
