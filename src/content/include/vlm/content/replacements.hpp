#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/replacement_checks.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/wav.hpp>

namespace vlm::content {

/// Largest candidate file that a lookup reads at all, whatever its kind.
inline constexpr std::uint64_t max_replacement_file_bytes = 134'217'728;
/// Largest PNG file read for art of `pixels` pixels: four bytes a pixel and a megabyte of chunks.
constexpr std::uint64_t max_png_file_bytes(std::uint64_t pixels) {
    return 4 * pixels + 1'048'576;
}
/// Largest font metrics file read.
inline constexpr std::uint64_t max_font_metrics_file_bytes = 65'536;

struct RejectedReplacement {
    ReplacementSource source;
    std::string reason;
};

struct HdReplacement {
    vlm::formats::HdImage image;
    ReplacementSource source;
};
struct PaletteReplacement {
    vlm::formats::Palette palette;
    ReplacementSource source;
};
struct ImageReplacement {
    vlm::formats::IndexedImage image;
    ReplacementSource source;
};
struct MusicReplacement {
    std::vector<std::uint8_t> bytes; ///< undecoded
    SoundKind kind = SoundKind::wav;
    ReplacementSource source;
};
/// The candidates for one music number, found without reading a byte of them: newest layer
/// first, with the label that names the music in messages.
struct MusicCandidates {
    std::string label;
    std::vector<VfsFile> files;
    std::vector<ReplacementSource> sources; ///< one for each file
};
struct SoundReplacement {
    vlm::formats::PcmSound sound;
    ReplacementSource source;
};

/// Finds the replacement that the mounted mods supply for one original asset, newest layer
/// first and never from the base data, checks it and returns it decoded with where it came from.
/// A refused candidate is logged and recorded, and the next lower layer is tried. Keeps no cache.
class Replacements {
public:
    /// The check of one candidate: nothing when accepted (its asset stored by the check), else
    /// the reason. It may throw a standard exception, whose text is then the reason.
    using Check = std::function<std::optional<std::string>(std::span<const std::uint8_t>, const ReplacementSource&,
                                                           const VfsFile&)>;

    explicit Replacements(const Vfs& vfs) : vfs_(vfs) {}

    std::optional<HdReplacement> hd_picture(std::string_view name, const vlm::formats::IndexedImage& original,
                                            const vlm::formats::Palette& reference, int scale,
                                            std::uint64_t min_position);
    std::optional<HdReplacement> hd_sprite(std::uint64_t id, const vlm::formats::IndexedImage& original,
                                           const vlm::formats::Palette& reference, int scale,
                                           std::uint64_t min_position);
    std::optional<HdReplacement> hd_art(const std::string& path, const std::string& label,
                                        const vlm::formats::IndexedImage& original,
                                        const vlm::formats::Palette& reference, int scale, bool sprite,
                                        std::uint64_t min_position);
    std::optional<PaletteReplacement> palette(std::string_view name, std::optional<std::uint64_t> bank);
    std::optional<ImageReplacement> picture(std::string_view name, const vlm::formats::IndexedImage& original,
                                            const vlm::formats::Palette& palette);
    std::optional<ImageReplacement> sprite(std::uint64_t id, const vlm::formats::IndexedImage& original,
                                           const vlm::formats::Palette& palette);
    std::optional<vlm::formats::BitmapFont> font(std::string_view name, const vlm::formats::BitmapFont& original,
                                                 const FontMetricsReader& reader, ReplacementSource* source);
    /// `read_music` of `music_candidates`.
    std::optional<MusicReplacement> music(int number);
    /// Looks the candidates up only: no file is read, none is checked.
    MusicCandidates music_candidates(int number) const;
    /// Reads and checks the candidates in their order; the first that passes. The file system's
    /// layers may be read on any thread, so this may run away from the lookup.
    std::optional<MusicReplacement> read_music(const MusicCandidates& found);
    std::optional<SoundReplacement> sound(std::string_view name);

    /// The first candidate of the path, newest layer first, that passes; an HD lookup passes
    /// `min_position` and stops at a layer below it.
    std::optional<ReplacementSource> first_valid(const std::string& path, const std::string& label, Check check,
                                                 std::uint64_t max_bytes, std::uint64_t min_position);
    /// Reads one candidate (refused unread when its layer tells a size above `max_bytes`) and
    /// runs the check on it.
    std::optional<ReplacementSource> try_file(const VfsFile& file, const std::string& label, const Check& check,
                                              std::uint64_t max_bytes);
    /// Every file of the paths outside the base data: the newest layer first, and within one
    /// layer in the order of the paths.
    std::vector<VfsFile> candidates(std::span<const std::string> paths) const;
    void reject(const ReplacementSource& source, std::string reason);

    std::vector<RejectedReplacement> rejected;
    std::uint64_t used = 0;

private:
    const Vfs& vfs_;
};

} // namespace vlm::content
