#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::content::test {

/// The bytes of the PNG that make_png.py writes for a JSON description (see the script).
std::vector<std::uint8_t> make_png(const std::filesystem::path& out, const std::string& spec);
/// Several at once, in one run of the script: file i is `folder`/`i`.png.
std::vector<std::vector<std::uint8_t>> make_pngs(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& specs);

/// A picture as netpbm's `pngtopam -alphapam` decodes it: samples per pixel and their bytes.
struct Pam {
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tuple_type;
    std::vector<std::uint8_t> samples;
};
Pam pngtopam(const std::filesystem::path& png);

} // namespace vlm::content::test
