// Every mod package brings a "mod.json" written by hand. The check must answer every text with a
// manifest or with problems (never both), each problem readable on its own, and an accepted
// manifest must hold only what its schema allows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/mods/manifest.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = vlm::mods::parse_manifest(text);
    check(result.manifest.has_value() == result.errors.empty());
    for (const auto& error : result.errors) {
        check(!error.message.empty());
        check(error.path.empty() || error.path.front() == '/');
        check(error.value.size() <= 80 + 3 || error.value.ends_with(" bytes"));
        (void)error.to_string();
    }
    if (!result.manifest) return 0;
    const auto& m = *result.manifest;
    check(m.format == 1 && m.id.size() >= 2 && m.id.size() <= 48);
    check(vlm::mods::parse_version(m.version.to_string()) == m.version);
    check(!m.contents.scripts || m.api.has_value());
    check(!m.authors.empty() && m.settings.size() <= 64);
    for (const auto& setting : m.settings) {
        if (setting.type == vlm::mods::SettingType::integer) {
            check(!setting.min || setting.default_int >= *setting.min);
            check(!setting.max || setting.default_int <= *setting.max);
        }
        (void)vlm::mods::ModManifest::text_for(setting.name, "en");
    }
    (void)vlm::mods::ModManifest::text_for(m.name, "de");
    check(vlm::mods::parse_manifest(text).manifest == result.manifest);
    return 0;
}
