/*
 * Finds files in the mounted layers that can stand in for original game assets and returns the
 * first one that passes its check. A lookup builds a path, takes the matching files from `vfs_`,
 * skips the base game layer and hands the rest to `try_file`, which limits the size, reads the
 * bytes, runs the check for that asset and records the outcome in `used` or `rejected`. A refused
 * file is no error: the next candidate gets its turn, and an empty result tells the caller that
 * nothing was accepted. Pictures, sprites and palettes share `first_valid`, while fonts, music and
 * sounds run their own loops over `try_file`.
 */
#include <vlm/content/replacements.hpp>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include <vlm/content/sized_layer.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>

namespace vlm::content {
namespace {

ReplacementSource source_of(const VfsFile& file) {
    return {file.layer->id(), file.layer->label(), file.name, file.mount_index};
}

// Base game files are what gets replaced, so the lookups skip them; otherwise an original would be
// counted as its own replacement.
bool is_base(const VfsFile& file) {
    return file.layer->id() == game_data_layer_id;
}

/// The size the file's layer tells, when it can tell one.
std::optional<std::uint64_t> known_size(const VfsFile& file) {
    return listed_size(*file.layer, file.name);
}

std::string too_large(std::uint64_t size, std::uint64_t limit) {
    return fmt::format("{} bytes, more than the limit of {}", size, limit);
}

/// A lookup through `first_valid` whose check fills the result's asset; the result carries the
/// accepted candidate's source.
template <typename Result, typename Fill>
std::optional<Result> checked_lookup(Replacements& replacements, const std::string& path, const std::string& label,
                                     std::uint64_t max_bytes, std::uint64_t min_position, Fill fill) {
    // The check writes into this local by reference. It is handed out only after `first_valid`
    // reports an accepted file.
    Result result;
    const auto check = [&](std::span<const std::uint8_t> bytes, const ReplacementSource& source, const VfsFile&) {
        return fill(bytes, source, result);
    };
    auto source = replacements.first_valid(path, label, check, max_bytes, min_position);
    if (!source) return std::nullopt;
    result.source = std::move(*source);
    return result;
}

// Byte limits derived from pixel limits, so an oversized file is turned away before its image is
// decoded.
const std::uint64_t art_file_bytes = max_png_file_bytes(max_art_pixels);
const std::uint64_t palette_file_bytes = max_png_file_bytes(max_palette_pixels);

} // namespace

// The log line needs `reason` intact, so it is written before the string is moved into the list.
void Replacements::reject(const ReplacementSource& source, std::string reason) {
    VLM_LOG("mods", warn, "{}: {} rejected: {}; the next layer (or the original) is used", source.label, source.path,
            reason);
    rejected.push_back({source, std::move(reason)});
}

// Runs one file through the gates in order of cost: listed size, read, actual size, then the
// content check. A failed gate records one rejection and returns nothing; a file that passes them
// all raises `used` by one.
std::optional<ReplacementSource> Replacements::try_file(const VfsFile& file, const std::string& label,
                                                        const Check& check, std::uint64_t max_bytes) {
    ReplacementSource source = source_of(file);
    // The layer tells the size before anything is read, so a hostile file costs no memory.
    if (const auto size = known_size(file); size && *size > max_bytes) {
        reject(source, too_large(*size, max_bytes));
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // A returned string means the read failed, and it becomes the reason for the rejection.
    if (auto error = vfs_.read(file, bytes)) {
        reject(source, std::move(*error));
        return std::nullopt;
    }
    // Repeats the limit on the real byte count, because the layer may have told no size or a
    // different one.
    if (bytes.size() > max_bytes) {
        reject(source, too_large(bytes.size(), max_bytes));
        return std::nullopt;
    }
    std::optional<std::string> reason;
    // A decoder that throws on a broken file must not end the whole lookup, so a standard
    // exception is turned into a rejection like any other.
    try {
        reason = check(bytes, source, file);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (reason) {
        reject(source, std::move(*reason));
        return std::nullopt;
    }
    ++used;
    VLM_LOG("mods", info, "{}: {} replaces {}", source.label, source.path, label);
    return source;
}

// Takes files in the order `find_all` gives them. `min_position` is the lowest mount index still
// allowed: with 3 and files at mounts 5 and 2, the one at 5 is tried, and if it is rejected the
// one at 2 ends the search. A value of 0 shuts nothing out.
std::optional<ReplacementSource> Replacements::first_valid(const std::string& path, const std::string& label,
                                                           Check check, std::uint64_t max_bytes,
                                                           std::uint64_t min_position) {
    for (const VfsFile& file : vfs_.find_all(path)) {
        if (is_base(file)) continue;
        // Returning instead of continuing relies on the files coming from the highest mount down,
        // so that those after this one lie lower still.
        if (file.mount_index < min_position) {
            VLM_LOG("mods", debug, "{}: {} not used: a higher layer replaces {} at 1x", file.layer->label(), file.name,
                    label);
            return std::nullopt;
        }
        if (auto source = try_file(file, label, check, max_bytes)) return source;
    }
    return std::nullopt;
}

// Merges the files found under several paths into one list. The layer counts first and the
// position of the path second: an .ogg at mount 4 comes before a .wav at mount 2, but within one
// mount the .wav comes before the .ogg.
std::vector<VfsFile> Replacements::candidates(std::span<const std::string> paths) const {
    // The index of the path is kept beside the file because the sort needs it and `VfsFile` is not
    // asked for it.
    std::vector<std::pair<std::size_t, VfsFile>> found;
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (VfsFile& file : vfs_.find_all(paths[i]))
            if (!is_base(file)) found.emplace_back(i, std::move(file));
    // Being stable, the sort keeps the `find_all` order for files that share both mount and path.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.mount_index != b.second.mount_index) return a.second.mount_index > b.second.mount_index;
        return a.first < b.first;
    });
    std::vector<VfsFile> out;
    out.reserve(found.size());
    for (auto& entry : found)
        out.push_back(std::move(entry.second));
    return out;
}

// Shared by pictures and sprites, which differ in path, label and the `sprite` flag passed to the
// check. A scale outside the range returns before any file is looked at, so it leaves no rejection
// behind.
std::optional<HdReplacement> Replacements::hd_art(const std::string& path, const std::string& label,
                                                  const vlm::formats::IndexedImage& original,
                                                  const vlm::formats::Palette& reference, int scale, bool sprite,
                                                  std::uint64_t min_position) {
    if (scale < min_hd_scale || scale > max_hd_scale) return std::nullopt;
    return checked_lookup<HdReplacement>(*this, path, label, art_file_bytes, min_position,
                                         [&](auto bytes, const ReplacementSource& source, HdReplacement& out) {
                                             return check_hd_candidate(bytes, source, original, reference, scale,
                                                                       sprite, out.image);
                                         });
}

// `min_position` lets the caller stop HD art from a lower layer from covering a 1x replacement
// that sits higher.
std::optional<HdReplacement> Replacements::hd_picture(std::string_view name, const vlm::formats::IndexedImage& original,
                                                      const vlm::formats::Palette& reference, int scale,
                                                      std::uint64_t min_position) {
    return hd_art(hd_picture_path(name, scale), fmt::format("{} at {}x", name, scale), original, reference, scale,
                  false, min_position);
}

std::optional<HdReplacement> Replacements::hd_sprite(std::uint64_t id, const vlm::formats::IndexedImage& original,
                                                     const vlm::formats::Palette& reference, int scale,
                                                     std::uint64_t min_position) {
    return hd_art(hd_sprite_path(id, scale), fmt::format("sprite {} at {}x", id, scale), original, reference, scale,
                  true, min_position);
}

// With a bank, only the file for that bank is searched; there is no fall back to the palette file
// without a bank number.
std::optional<PaletteReplacement> Replacements::palette(std::string_view name, std::optional<std::uint64_t> bank) {
    const std::string label = bank ? fmt::format("{} bank {}", name, *bank) : std::string(name);
    return checked_lookup<PaletteReplacement>(*this, palette_path(name, bank), label, palette_file_bytes, 0,
                                              [](auto bytes, const ReplacementSource& source, PaletteReplacement& out) {
                                                  return check_palette_candidate(bytes, source, out.palette);
                                              });
}

// The check receives the original image and palette along with the bytes, so a candidate is judged
// against the asset it would replace.
std::optional<ImageReplacement> Replacements::picture(std::string_view name, const vlm::formats::IndexedImage& original,
                                                      const vlm::formats::Palette& palette) {
    return checked_lookup<ImageReplacement>(*this, picture_path(name), std::string(name), art_file_bytes, 0,
                                            [&](auto bytes, const ReplacementSource& source, ImageReplacement& out) {
                                                return check_picture_candidate(bytes, source, original, palette,
                                                                               out.image);
                                            });
}

std::optional<ImageReplacement> Replacements::sprite(std::uint64_t id, const vlm::formats::IndexedImage& original,
                                                     const vlm::formats::Palette& palette) {
    return checked_lookup<ImageReplacement>(*this, sprite_path(id), fmt::format("sprite {}", id), art_file_bytes, 0,
                                            [&](auto bytes, const ReplacementSource& source, ImageReplacement& out) {
                                                return check_sprite_candidate(bytes, source, original, palette,
                                                                              out.image);
                                            });
}

// Builds a font that mixes replacement glyphs with the original ones. A sheet is accepted together
// with its metrics, and glyphs missing from it are copied from `original`, so the result has the
// same glyph count and cell height as before.
std::optional<vlm::formats::BitmapFont> Replacements::font(std::string_view name,
                                                           const vlm::formats::BitmapFont& original,
                                                           const FontMetricsReader& reader,
                                                           ReplacementSource* source_out) {
    const std::string key = asset_key(name);
    GameFontInfo info{key, original.cell_height(), static_cast<std::uint32_t>(original.glyph_count())};
    // For a font in the known list the smaller count wins, so the sheet is not expected to hold
    // more glyphs than either source names.
    if (const GameFontInfo* known = find_game_font(key))
        info.glyph_count = std::min(info.glyph_count, known->glyph_count);
    // Division rounded up: a single glyph beyond a full row adds another row to the sheet.
    const std::uint64_t cell_rows = (info.glyph_count + font_cells_per_row - 1) / font_cells_per_row;
    // The 64 bit operand comes first so that the whole product is computed in 64 bits.
    const std::uint64_t sheet_bytes =
        max_png_file_bytes(std::uint64_t{font_sheet_width} * info.cell_height * cell_rows);
    const std::string metrics_path = font_metrics_path(key);
    GlyphMap glyphs;
    // Passed to `try_file` as the check for the sheet. It looks up the metrics file in the same
    // layer and refuses the sheet when that file is listed as too large, before
    // `check_font_candidate` is called.
    const auto check = [&](std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                           const VfsFile& sheet) -> std::optional<std::string> {
        for (const VfsFile& metrics : vfs_.find_all(metrics_path))
            if (metrics.layer == sheet.layer)
                if (const auto size = known_size(metrics); size && *size > max_font_metrics_file_bytes)
                    return fmt::format("{}: {}", metrics.name, too_large(*size, max_font_metrics_file_bytes));
        // Glyphs are collected in a local map and moved out on success, so a rejected sheet leaves
        // none behind for the next one.
        GlyphMap found;
        auto reason = check_font_candidate(bytes, source, vfs_, sheet, reader, metrics_path, info, found);
        if (!reason) glyphs = std::move(found);
        return reason;
    };
    std::optional<ReplacementSource> accepted;
    for (const VfsFile& file : vfs_.find_all(font_sheet_path(key))) {
        if (is_base(file)) continue;
        // The assignment is intended: `accepted` stays empty after a rejection and the loop goes
        // on to the next layer.
        if ((accepted = try_file(file, key, check, sheet_bytes))) break;
    }
    if (!accepted) return std::nullopt;
    if (source_out != nullptr) *source_out = *accepted;

    // Glyph rows are joined in index order with no separators, so each index has to add its bytes;
    // skipping one would shift the glyphs after it.
    std::vector<std::uint8_t> glyph_bytes;
    std::size_t replaced = 0;
    // Runs over the original's full count, not the possibly smaller `info.glyph_count`, so glyphs
    // past the known range survive.
    for (std::uint64_t i = 0; i < original.glyph_count(); ++i) {
        if (const auto it = glyphs.find(i); it != glyphs.end()) {
            glyph_bytes.insert(glyph_bytes.end(), it->second.begin(), it->second.end());
            ++replaced;
        } else {
            const auto rows = original.glyph(i);
            glyph_bytes.insert(glyph_bytes.end(), rows.begin(), rows.end());
        }
    }
    // Purely informative: the log names the characters that still use the game's own glyphs. The
    // font is already complete at this point.
    if (const auto kept = kept_game_glyphs(glyphs, info); !kept.empty()) {
        std::string joined;
        for (const auto& c : kept)
            joined += c;
        VLM_LOG("mods", info, "{}: {} has {} glyph(s); the game font's are kept for {} character(s): {}",
                accepted->label, accepted->path, replaced, kept.size(), log::printable(joined, 200));
    }
    return vlm::formats::BitmapFont(original.name(), original.variant(), original.cell_height(),
                                    std::move(glyph_bytes));
}

// Listing and reading are separate steps. `music_candidates` is const and reads no file contents,
// while `read_music` changes `used` and `rejected`.
std::optional<MusicReplacement> Replacements::music(int number) {
    return read_music(music_candidates(number));
}

MusicCandidates Replacements::music_candidates(int number) const {
    MusicCandidates found;
    found.label = fmt::format("music {} (CD track {:02})", number, number + 1);
    found.files = candidates(music_paths(number));
    // `sources` runs parallel to `files`: entry i of one describes entry i of the other.
    for (const VfsFile& file : found.files)
        found.sources.push_back(source_of(file));
    return found;
}

// Returns the accepted file's bytes as they are, still encoded, together with the kind the check
// found. Rejections are recorded on the way to the first accepted file.
std::optional<MusicReplacement> Replacements::read_music(const MusicCandidates& found) {
    MusicReplacement result;
    for (const VfsFile& file : found.files) {
        std::vector<std::uint8_t> kept;
        const auto check = [&](std::span<const std::uint8_t> bytes, const ReplacementSource& source, const VfsFile&) {
            auto reason = check_music_candidate(bytes, source, result.kind);
            // The span points into a buffer local to `try_file`, which is gone once that returns,
            // so the bytes have to be copied here.
            if (!reason) kept.assign(bytes.begin(), bytes.end());
            return reason;
        };
        if (auto source = try_file(file, found.label, check, max_replacement_file_bytes)) {
            result.bytes = std::move(kept);
            result.source = std::move(*source);
            return result;
        }
    }
    return std::nullopt;
}

// Unlike music, the sound is kept in the form the check stores in `result.sound`, not as file
// bytes. All three extensions compete in the order `candidates` sets.
std::optional<SoundReplacement> Replacements::sound(std::string_view name) {
    const std::string label(name);
    const auto paths = sound_paths(name);
    SoundReplacement result;
    const auto check = [&](std::span<const std::uint8_t> bytes, const ReplacementSource& source, const VfsFile&) {
        return check_sound_candidate(bytes, source, result.sound);
    };
    for (const VfsFile& file : candidates(paths))
        if (auto source = try_file(file, label, check, max_replacement_file_bytes)) {
            result.source = std::move(*source);
            return result;
        }
    return std::nullopt;
}

} // namespace vlm::content
