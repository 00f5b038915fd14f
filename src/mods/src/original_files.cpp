/*
 * Indexes the original game files of all given editions by size and SHA-256, so that a copy can be
 * recognised whatever its name.
 */
#include <vlm/mods/original_files.hpp>

#include <map>
#include <mutex>
#include <utility>

#include <vlm/core/sha256.hpp>

namespace vlm::mods {
namespace {

/// The SHA-256 of `size` zero bytes, computed once per size and process.
std::string zero_digest(std::uint64_t size) {
    static std::mutex mutex;
    static std::map<std::uint64_t, std::string> digests;
    const std::lock_guard lock(mutex);
    auto it = digests.find(size);
    if (it == digests.end()) {
        // Allocates the whole size, so callers have to bound it first, as add does.
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size));
        it = digests.emplace(size, core::sha256_hex(zeros)).first;
    }
    return it->second;
}

} // namespace

OriginalFiles::OriginalFiles(const std::vector<content::Edition>& editions) {
    for (const auto& edition : editions)
        for (const auto& file : edition.files)
            add(file.size, file.sha256, {edition.id, file.path});
}

void OriginalFiles::add(std::uint64_t size, std::string sha256, OriginalFile file) {
    // Empty and all-zero files stay out: their content says nothing about where they came from,
    // and unrelated files would match.
    if (size == 0) return;
    if (size <= max_zero_file_size && sha256 == zero_digest(size)) return;
    auto& entries = by_size_[size];
    // The first edition to list a content keeps it, and count_ counts distinct contents.
    for (const auto& entry : entries)
        if (entry.sha256 == sha256) return;
    entries.push_back({std::move(sha256), std::move(file)});
    ++count_;
}

// The pointer leads into a vector that a later add may move.
const OriginalFile* OriginalFiles::find(std::uint64_t size, std::string_view sha256) const {
    const auto it = by_size_.find(size);
    if (it == by_size_.end()) return nullptr;
    for (const auto& entry : it->second)
        if (entry.sha256 == sha256) return &entry.file;
    return nullptr;
}

} // namespace vlm::mods
