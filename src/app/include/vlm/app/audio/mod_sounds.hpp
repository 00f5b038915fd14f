#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <vlm/content/replacements.hpp>
#include <vlm/formats/wav.hpp>

namespace vlm::app::audio {

/// A mod's music file, undecoded, with its kind and where it came from.
using ModMusicFile = content::MusicReplacement;

/// What reading a mod's music gives: the file, or the last candidate refused and why.
struct ModMusicRead {
    std::optional<ModMusicFile> file;
    content::RejectedReplacement refused;
};

/// A mod's music for one number as the lookup finds it: where it is, not a byte of it read,
/// since its file may be large. `read` reads and checks it (a refused file gives way to the next
/// lower layer's); it owns what it needs, so the decode worker runs it.
struct ModMusic {
    content::ReplacementSource source; ///< the newest candidate, named before it is read
    std::function<ModMusicRead()> read;
};

/// The sounds and music the loaded mods supply, for the sound board.
class ModSounds {
public:
    virtual ~ModSounds() = default;
    /// Raised whenever the mods change: whoever derived data from them rebuilds.
    virtual std::uint64_t generation() const = 0;
    /// A mod's replacement for the clip of this upper-case name.
    virtual std::optional<formats::PcmSound> sound(std::string_view name) = 0;
    /// A mod's music for music number n (CD track n + 1), looked up without reading it.
    virtual std::optional<ModMusic> music(int number) = 0;
    /// Whether any of the music numbers 1 to 12 comes from a mod.
    virtual bool has_music();
};

} // namespace vlm::app::audio
