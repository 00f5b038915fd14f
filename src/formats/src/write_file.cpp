/*
 * Writes a byte span to a file through `os::write_file_replacing` and turns a returned error code
 * into a thrown format error.
 */
#include <vlm/formats/write_file.hpp>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    bool opened = false;
    const std::error_code error = os::write_file_replacing(path, [&](os::File& out) {
        // Reaching the callback means the file was opened, which decides between the two messages
        // below.
        opened = true;
        return out.write(bytes);
    });
    if (!error) return;
    if (!opened) throw_format_error(log::path_text(path), ": cannot create file: ", error.message());
    throw_format_error(log::path_text(path), ": writing ", bytes.size(), " bytes failed: ", error.message());
}

} // namespace vlm::formats
