#include <vlm/mods/zip_writer.hpp>

#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <zip.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>

namespace vlm::mods {
namespace {

constexpr std::uint32_t deflate_level = 9;

/// Releases the kept buffer source however the build ends.
struct SourceRef {
    zip_source_t* source = nullptr;
    ~SourceRef() {
        if (source != nullptr) zip_source_free(source);
    }
};

std::optional<std::vector<std::uint8_t>> fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_back(zip_source_t* source, std::string& error) {
    if (zip_source_open(source) < 0) return fail(error, "cannot read the finished zip buffer");
    std::vector<std::uint8_t> bytes;
    if (zip_source_seek(source, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(source);
        if (size > 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size)) != size) bytes.clear();
        }
    }
    zip_source_close(source);
    if (bytes.empty()) return fail(error, "the finished zip buffer is empty");
    return bytes;
}

/// The refusal of the target file `shown`, logged.
std::string cannot_write(std::string_view shown, std::string_view reason) {
    std::string message = fmt::format("cannot write '{}': {}", shown, reason);
    VLM_LOG("mods", error, "{}", log::printable(message, 4096));
    return message;
}

} // namespace

std::optional<std::vector<std::uint8_t>> build_zip(std::span<const ZipFile> files, std::string& error) {
    VLM_LOG_SCOPE("build_zip", "entries={}", files.size());
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    SourceRef buffer{zip_source_buffer_create(nullptr, 0, 0, &zip_error)};
    if (buffer.source == nullptr) {
        std::string text = fmt::format("cannot create the zip buffer: {}", zip_error_strerror(&zip_error));
        zip_error_fini(&zip_error);
        return fail(error, std::move(text));
    }
    zip_source_keep(buffer.source);
    zip_t* archive = zip_open_from_source(buffer.source, ZIP_TRUNCATE, &zip_error);
    if (archive == nullptr) {
        std::string text = fmt::format("cannot create the zip: {}", zip_error_strerror(&zip_error));
        zip_error_fini(&zip_error);
        zip_source_free(buffer.source); // the reference the failed open did not take
        return fail(error, std::move(text));
    }
    zip_error_fini(&zip_error);
    for (const auto& file : files) {
        zip_source_t* entry = zip_source_buffer(archive, file.data.data(), file.data.size(), 0);
        const zip_int64_t index =
            entry == nullptr ? -1 : zip_file_add(archive, file.name.c_str(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            std::string text = fmt::format("cannot add '{}' to the zip: {}", file.name, zip_strerror(archive));
            if (entry != nullptr) zip_source_free(entry);
            zip_discard(archive);
            return fail(error, std::move(text));
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, deflate_level) < 0) {
            std::string text = fmt::format("cannot compress '{}': {}", file.name, zip_strerror(archive));
            zip_discard(archive);
            return fail(error, std::move(text));
        }
    }
    if (zip_close(archive) < 0) {
        std::string text = fmt::format("cannot finish the zip: {}", zip_strerror(archive));
        zip_discard(archive);
        return fail(error, std::move(text));
    }
    // An archive without entries is not written at all, so there is nothing to read back.
    if (files.empty()) return fail(error, "the finished zip buffer is empty");
    return read_back(buffer.source, error);
}

std::optional<std::string> write_zip(const std::filesystem::path& path, std::span<const ZipFile> files,
                                     const ZipCheck& check) {
    const std::string shown = log::path_text(path);
    VLM_LOG_SCOPE("write_zip", "file={} entries={}", shown, files.size());
    std::string error;
    const auto bytes = build_zip(files, error);
    if (!bytes) {
        VLM_LOG("mods", error, "zip {}: {}", shown, error);
        return error;
    }
    const auto refused = [&](std::string_view reason) { return cannot_write(shown, reason); };
    // The archive is renamed onto the target, which only a regular file may be replaced by: a
    // folder, a link or a device at the name stays as it is.
    std::error_code failed;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
    if (!failed && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return refused("it exists and is not a regular file");
    os::remove_ended_part_files(path);
    std::filesystem::path part;
    failed.clear();
    os::File file = os::create_part_file(path, os::Access::everyone_reads, part, failed);
    if (!file.is_open()) return refused(failed.message());
    // The lock lasts while `file` is open: no other run's clean-up takes the part file meanwhile.
    const auto drop_part = [&](std::string_view reason) {
        os::remove_file(part);
        file.close();
        os::part_file_done(part);
        return refused(reason);
    };
    failed = file.write(*bytes);
    if (!failed) failed = file.sync();
    if (failed) return drop_part(failed.message());
    // What is on the disk is read back, no more than was written and one byte, and only the
    // archive as built takes the target's name, so a failed or short write never replaces it.
    std::vector<std::uint8_t> back(bytes->size() + 1);
    std::size_t got = 0;
    {
        os::File in = os::open_regular_for_reading(part, failed);
        while (in.is_open() && !failed && got < back.size()) {
            const std::size_t read = in.read(std::span(back).subspan(got), failed);
            if (read == 0) break;
            got += read;
        }
        if (!in.is_open() && !failed) failed = std::make_error_code(std::errc::io_error);
    }
    if (failed) return drop_part(failed.message());
    back.resize(got);
    if (back != *bytes) return drop_part("the file read back differs from the archive written");
    if (check)
        if (auto reason = check(back)) return drop_part(*reason);
    os::before_rename();
    failed = os::replace_file(part, path);
    if (failed) return drop_part(failed.message());
    file.close();
    os::part_file_done(part);
    os::sync_folder(os::folder_of(path));
    VLM_LOG("mods", info, "wrote {} ({} entries, {} bytes)", shown, files.size(), bytes->size());
    return std::nullopt;
}

} // namespace vlm::mods
