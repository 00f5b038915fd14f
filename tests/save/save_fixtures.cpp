/*
 * Builds folders of pseudo-random save files for the save tests and reads files back as bytes.
 */
#include "save_fixtures.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <vlm/save/save_set.hpp>

#include "test_support.hpp"

namespace vlm::save::test {

void write_set_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed, bool lower_case) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        // The table is indexed directly, so count must not exceed its length; 13 gives a map and
        // 16 a save.
        const SaveFileInfo& info = save_file_table[i];
        std::string name(info.name);
        if (lower_case)
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        // Adding the index to the seed gives each file its own byte sequence.
        vlm::test::write_file(folder / name, vlm::test::random_bytes(info.size, seed + static_cast<std::uint32_t>(i)));
    }
}

Bytes file_bytes(const std::filesystem::path& path) {
    const std::string text = vlm::test::read_file(path);
    return {text.begin(), text.end()};
}

} // namespace vlm::save::test
