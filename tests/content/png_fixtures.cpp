/*
 * Runs outside tools to make PNG files for tests and to decode them independently of the library
 * under test. make_png and make_pngs run the Python script and then read back what it wrote, so
 * the target folder must exist and be writable. pngtopam splits netpbm's output into header and
 * samples, which serve as the reference for comparisons.
 */
#include "png_fixtures.hpp"

#include <sstream>
#include <stdexcept>

#include <test_support.hpp>

namespace vlm::content::test {

std::vector<std::uint8_t> make_png(const std::filesystem::path& out, const std::string& spec) {
    vlm::test::run_tool_ok({"python3", VLM_CONTENT_TEST_DIR "/make_png.py", out.string(), spec});
    const std::string bytes = vlm::test::read_file(out);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::vector<std::uint8_t>> make_pngs(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& specs) {
    std::vector<std::string> argv = {"python3", VLM_CONTENT_TEST_DIR "/make_png.py"};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        argv.push_back((folder / (std::to_string(i) + ".png")).string());
        argv.push_back(specs[i]);
    }
    vlm::test::run_tool_ok(argv);
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string bytes = vlm::test::read_file(folder / (std::to_string(i) + ".png"));
        files.emplace_back(bytes.begin(), bytes.end());
    }
    return files;
}

Pam pngtopam(const std::filesystem::path& png) {
    const std::string out = vlm::test::run_tool_ok({"pngtopam", "-alphapam", png.string()});
    const auto end = out.find("ENDHDR\n");
    // Checked before the header is cut out: without ENDHDR, end - 3 would be a huge length.
    if (out.rfind("P7\n", 0) != 0 || end == std::string::npos) throw std::runtime_error("pngtopam: no PAM header");
    Pam pam;
    std::istringstream header(out.substr(3, end - 3));
    for (std::string key; header >> key;) {
        // A known key takes its value at once, so after "WIDTH 13" the loop reads the next key.
        if (key == "WIDTH") header >> pam.width;
        if (key == "HEIGHT") header >> pam.height;
        if (key == "DEPTH") header >> pam.depth;
        if (key == "MAXVAL") header >> pam.maxval;
        if (key == "TUPLTYPE") header >> pam.tuple_type;
    }
    if (pam.maxval > 255) throw std::runtime_error("pngtopam: 16-bit samples");
    // 7 is the length of "ENDHDR\n"; the raw samples start right after it.
    pam.samples.assign(out.begin() + static_cast<std::ptrdiff_t>(end + 7), out.end());
    // Widening the first factor keeps the product from wrapping at 32 bits.
    if (pam.samples.size() != std::size_t{pam.width} * pam.height * pam.depth)
        throw std::runtime_error("pngtopam: " + std::to_string(pam.samples.size()) + " sample bytes");
    return pam;
}

} // namespace vlm::content::test
