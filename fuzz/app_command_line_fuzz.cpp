// The game program's command line: NUL-separated arguments through the option parser and the
// restart filter. The parser ends with an exit code or a record that passes its own combination
// checks; the restart keeps every argument it does not drop, in order, and ends in Classic.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/program.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

std::FILE* sink() {
    static std::FILE* const file = std::fopen("/dev/null", "w");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());

    vlm::app::program::Options options;
    const auto stop = vlm::app::program::parse_options(views, options, sink(), sink());
    if (stop) {
        vlm::fuzz::check(*stop == 0 || *stop == 2);
    } else {
        vlm::fuzz::check(options.fps >= 0 && options.fps <= 1000);
        vlm::fuzz::check(!options.speed || (*options.speed >= 0 && *options.speed <= 80));
        vlm::fuzz::check(options.load_slot <= 10 && options.save_slot <= 10);
        vlm::fuzz::check(options.zoom >= 0 && options.zoom <= 16);
        vlm::fuzz::check(options.bench_frames == 0 || options.frames != 0);
        vlm::fuzz::check(!options.no_audio || !options.imports.empty());
        vlm::fuzz::check(!options.headless || options.editor || !options.data.empty() || !options.user_dir.empty() ||
                         !options.imports.empty());
        vlm::fuzz::check(!options.editor || (options.press.empty() && options.press_window.empty()));
    }

    const auto restart = vlm::app::classic_restart_args(arguments);
    vlm::fuzz::check(restart.size() >= 2 && restart[restart.size() - 2] == "--classic" &&
                     restart.back() == "--no-intro");
    // What is kept is a subsequence of the input.
    std::size_t at = 0;
    for (std::size_t i = 0; i + 2 < restart.size(); ++i) {
        while (at < arguments.size() && arguments[at] != restart[i])
            ++at;
        vlm::fuzz::check(at < arguments.size());
        ++at;
    }
    return 0;
}
