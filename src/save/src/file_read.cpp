#include <vlm/save/file_read.hpp>

#include <algorithm>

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

} // namespace vlm::save
