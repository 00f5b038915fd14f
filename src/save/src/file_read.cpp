#include <vlm/save/file_read.hpp>

#include <algorithm>
#include <cctype>

#include <vlm/core/os.hpp>

namespace vlm::save {

BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t limit, OverLimit over_limit) {
    // No buffer of a memory's size can be asked for; a larger limit means no limit.
    limit = std::min<std::uint64_t>(limit, std::uint64_t{1} << 60);
    BoundedRead result;
    os::File file = os::open_regular_for_reading(path, result.error);
    if (!file.is_open()) return result;
    result.size = file.size(result.error);
    if (result.error) return result;
    result.over_limit = result.size > limit;
    if (result.over_limit && over_limit == OverLimit::read_nothing) return result;

    // The buffer starts at what the file says it holds (within the limit) and grows only when the
    // file turns out longer, up to the limit and one byte that tells the file is longer still.
    const std::uint64_t want = limit + 1;
    std::vector<std::uint8_t>& bytes = result.bytes;
    bytes.resize(static_cast<std::size_t>(std::min(result.size, limit)) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() >= want) break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(want, bytes.size() * 2 + 4096)));
        }
        const std::size_t n = file.read(std::span(bytes).subspan(got), result.error);
        if (result.error) {
            bytes.clear();
            return result;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > limit) {
        result.over_limit = true;
        got = static_cast<std::size_t>(limit);
    }
    bytes.resize(got);
    return result;
}

namespace {

bool is_plain_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path exact = folder / std::filesystem::path(std::string(name));
    if (is_plain_file(exact)) return exact;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (same_ignoring_case(entry, name) && is_plain_file(it->path())) return it->path();
    }
    return std::nullopt;
}

} // namespace vlm::save
