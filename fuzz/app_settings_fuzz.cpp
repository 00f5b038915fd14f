// The settings file is the player's to edit: any text must give settings (the defaults for what is
// bad), and what the game writes back must read as exactly the same settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/app/settings.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool found = false;
    const vlm::app::Settings settings = vlm::app::settings_from_text(text, "fuzz.json", found);
    check(settings.speed >= 0 && settings.speed <= 80);
    check(settings.zoom >= 0 && settings.zoom <= 16);
    check(settings.ui_scale == 0 || (settings.ui_scale >= 75 && settings.ui_scale <= 250));
    check(settings.modern.magnify >= 1 && settings.modern.magnify <= 3);
    check(settings.modern.better_pictures || settings.modern.picture_format == vlm::content::ImageFormat::bmp);
    const std::string written = vlm::app::settings_text(settings);
    bool again = false;
    const vlm::app::Settings back = vlm::app::settings_from_text(written, "fuzz.json", again);
    check(again);
    check(vlm::app::settings_text(back) == written);
    return 0;
}
