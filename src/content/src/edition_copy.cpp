/*
 * Copies one file of an identified edition into the files folder, hashing the bytes on the way.
 * The destination is checked first, and an existing file with the expected content ends the work
 * early. Otherwise the source is read in chunks into a part file, which is committed only after
 * the digest has been checked.
 */
#include <vlm/content/content_error.hpp>
#include <vlm/content/destination.hpp>
#include <vlm/content/edition_copy.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/work_pool.hpp>

#include <fmt/format.h>

namespace vlm::content {

// Returns true when the file was copied and false when the existing one was kept. The options file
// is not kept on the strength of its digest; it is copied on each call.
bool copy_edition_file(const Identification& identification, const ManifestFile& file,
                       const std::filesystem::path& files_folder, bool force, const std::stop_token& stop,
                       const std::function<void(std::uint64_t)>& copied) {
    const std::filesystem::path destination = checked_destination(files_folder, file.path);
    const bool options_file = is_options_file(file);
    if (!force && !options_file && digest_if_size(destination, file.size) == file.sha256) {
        VLM_LOG("content", debug, "{}: already present and verified", file.path);
        return false;
    }
    const Source& source = *identification.source;
    const std::string path = identification.source_path(file.path);
    // An empty path, meaning no counterpart in the source, and a failed lookup end in the same
    // error.
    const SourceFile* found = path.empty() ? nullptr : source.find(path);
    if (!found) throw ContentError(fmt::format("{}: '{}' vanished since identification", source.name(), file.path));

    PartFile part(destination);
    vlm::core::Sha256 sha;
    std::uint64_t written = 0;
    source.read(*found, [&](std::span<const std::uint8_t> chunk) {
        // Checked before the chunk is used, so a stop request takes effect between chunks and well
        // before the commit.
        vlm::core::stop_point(stop);
        sha.update(chunk);
        part.write(chunk);
        written += chunk.size();
        if (copied) copied(chunk.size());
    });
    const std::string digest = vlm::core::to_hex(sha.finish());
    // A mismatch throws before the commit. Just the options file may differ from the manifest.
    if (digest != file.sha256 && !options_file)
        throw ContentError(fmt::format("{}: '{}' changed while copying: sha256 {} (expected {})", source.name(), path,
                                       digest, file.sha256));
    // The options file is checked against what was read, at the size that was read.
    part.commit(expect_digest(written, digest));
    VLM_LOG("content", debug, "{}: copied from {} ({} bytes)", file.path, source.name(), file.size);
    return true;
}

} // namespace vlm::content
