#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlm::app::audio {

/// Where the music comes from.
enum class MusicSource : std::uint8_t { automatic = 0, cd = 1, adlib = 2, mod = 3 };

/// "auto", "cd", "adlib" or "mod"; "auto" for a value outside the list.
std::string_view music_source_name(MusicSource source);

} // namespace vlm::app::audio

namespace vlm::app {

/// The source named exactly by "auto", "cd", "adlib" or "mod".
std::optional<audio::MusicSource> parse_music_source(std::string_view text);

} // namespace vlm::app
