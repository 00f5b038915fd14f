// The options page is made from window 93 of the player's window-description file: whatever that
// window holds, the page is either made from its rows or from the built-in copy, and every button
// of the page lies inside the page with a code below the page's last one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/formats/r9fmt.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vlm;
    if (size < 1) return 0;
    const auto flags = static_cast<std::uint8_t>(size * 31 + data[size - 1]);
    formats::R9Fmt file;
    try {
        file = formats::read_r9fmt(fuzz::MemorySource(std::span(data, size)));
    } catch (const formats::FormatError&) {
        return 0;
    }
    // Window 93 when the file has it, else any window: each must give a whole page.
    const std::size_t index = file.windows.size() > 93 ? 93 : flags % file.windows.size();
    const auto& records = file.windows[index].records;
    app::OptionsView view;
    view.pack_label = (flags & 0x10) != 0 ? "PACK" : "";
    view.music_source = static_cast<app::audio::MusicSource>(flags % 4);
    const app::DisplayChoice display{(flags & 0x20) != 0, static_cast<app::DisplayFormat>(flags % 6), {1920, 1080}};
    const auto language = (flags & 0x40) != 0 ? app::Language::en : app::Language::de;
    const auto autosave = static_cast<app::AutosaveMode>(flags % 3);
    const auto page = app::options_modern_records(records, language, display, autosave, view);
    static const std::size_t whole =
        app::options_modern_records(app::builtin_options_records(), language, {}, autosave, {}).size();
    if (page.size() != whole) std::abort();
    // The program's own rows follow the original ones and stand inside the page.
    for (std::size_t i = app::builtin_options_records().size(); i < page.size(); ++i) {
        const auto& r = page[i];
        if (!app::is_button_record(r)) continue;
        if (r.numbers[0] < 0 || r.numbers[0] + r.numbers[2] > 408 || r.numbers[1] < 0 ||
            r.numbers[1] + r.numbers[3] > app::options_page_height)
            std::abort();
    }
    return 0;
}
