/*
 * Checks the files a mod package puts below fonts/, sounds/ and music/ and gathers errors and
 * warnings per file instead of stopping at the first. `check_mod_assets` folds each stored name to
 * its upper-case key, and the folder in that key picks the font or the sound check. Both read
 * through the shared `AssetChecker`, which also collects the findings. Exceptions from parsing and
 * decoding are caught inside the check of the file concerned, so the remaining files are still
 * examined.
 */
#include <vlm/mods/asset_checks.hpp>

#include <exception>

#include <fmt/format.h>

#include <vlm/content/content_error.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/json.hpp>

namespace vlm::mods {
namespace {

// The folder names are compared with upper-cased keys, so they must stay in upper case. The
// trailing '/' keeps a folder such as FONTS2 from matching.
constexpr std::string_view fonts_folder = "FONTS/";
constexpr std::string_view sounds_folder = "SOUNDS/";
constexpr std::string_view music_folder = "MUSIC/";
constexpr int first_cd_track = 2;
constexpr int last_cd_track = 13;

// Gives an empty view both when the suffix is absent and when the name is nothing but the suffix,
// so callers treat ".PNG" alone as no match.
std::string_view without_suffix(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : std::string_view();
}

} // namespace

// Content errors already begin with "path: ", which would repeat the finding's own path. That
// prefix is cut only when text remains after it: for path "a.png", "a.png: bad size" becomes "bad
// size".
void AssetChecker::add(bool warning, std::string path, std::string message) {
    if (message.size() > path.size() + 2 && message.starts_with(path) &&
        std::string_view(message).substr(path.size(), 2) == ": ")
        message.erase(0, path.size() + 2);
    findings_.push_back({warning, std::move(path), std::move(message)});
}

// A failed read is recorded here as an error of that file, so callers return on an empty result
// without adding a finding of their own.
std::optional<std::vector<std::uint8_t>> AssetChecker::read(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (auto problem = read_package_file(package_, name, bytes, limits_)) {
        error(name, std::move(*problem));
        return std::nullopt;
    }
    return bytes;
}

// Finds a file whatever the letter case and returns the name as the package stores it, the form
// used for reading and for messages. The first match in the package's file order counts.
std::optional<std::string> find_package_name(const Package& package, std::string_view path) {
    const std::string key = content::upper_key(path);
    for (const auto& file : package.files)
        if (content::upper_key(file.name) == key) return file.name;
    return std::nullopt;
}

// Expects an upper-case stem with exactly two digits: TRACK02 gives 0 * 10 + 2 = 2 and passes,
// TRACK01 and TRACK14 are out of range, and TRACK2 fails on its length.
bool is_cd_track_name(std::string_view stem) {
    if (stem.size() != 7 || !stem.starts_with("TRACK")) return false;
    const char tens = stem[5], ones = stem[6];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
    const int number = (tens - '0') * 10 + (ones - '0');
    return number >= first_cd_track && number <= last_cd_track;
}

std::string join_glyph_list(const std::vector<std::string>& characters) {
    std::string out;
    for (const auto& c : characters) {
        // A blank separates the characters, so a blank that is itself listed has to be spelled
        // out: "A" and " " give "A (space)".
        if (!out.empty()) out += ' ';
        out += c == " " ? "(space)" : c;
    }
    return out;
}

// Throws `ContentError` for the first problem, with the path in front; callers turn it into a
// finding. Both members are optional, so an empty object leaves the metrics at their defaults.
content::FontMetrics read_font_metrics(std::span<const std::uint8_t> bytes, const std::string& path) {
    if (bytes.size() > max_font_metrics_bytes)
        throw content::ContentError(
            fmt::format("{}: {} bytes, at most {}", path, bytes.size(), max_font_metrics_bytes));
    const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed.value) throw content::ContentError(fmt::format("{}: {}", path, parsed.error));
    if (parsed.value->kind != json::Kind::object)
        throw content::ContentError(fmt::format("{}: {}", path, "the file must hold a JSON object"));
    content::FontMetrics metrics;
    for (const auto& [name, value] : parsed.value->members) {
        if (name == "cell_height") {
            // The integer test comes first, so `as_int` is only applied to a value that is an
            // integer.
            if (!json::is_integer(value) || (json::as_int(value) != 8 && json::as_int(value) != 16))
                throw content::ContentError(
                    fmt::format("{}: \"cell_height\" is {}, allowed 8 or 16", path, json::brief(value, 80)));
            metrics.cell_height = static_cast<std::uint32_t>(json::as_int(value));
        } else if (name == "glyphs") {
            if (value.kind != json::Kind::string || value.text.empty())
                throw content::ContentError(
                    fmt::format("{}: \"glyphs\" is {}, expected a non-empty string", path, json::brief(value, 80)));
            // Converting to the game's text and back must return the same string. A character
            // without a counterpart there would not survive the round trip, and the file is
            // refused rather than its glyphs being assigned to other characters.
            std::string game = formats::utf8_to_game_text(value.text);
            if (formats::game_text_to_utf8(game) != value.text)
                throw content::ContentError(
                    fmt::format("{}: \"glyphs\" has characters the game's fonts do not have", path));
            metrics.glyphs = std::move(game);
        } else {
            throw content::ContentError(
                fmt::format("{}: unknown member \"{}\"; allowed are \"cell_height\" and \"glyphs\"", path, name));
        }
    }
    return metrics;
}

// `name` is the upper-cased part below fonts/ and decides which font is meant; `path` is the
// stored name, used for reading and reporting. A .PNG sheet and a .JSON metrics file of one font
// each arrive here in their own call.
void check_mod_font(AssetChecker& checker, const std::string& path, std::string_view name) {
    std::string_view font_name = without_suffix(name, ".PNG");
    const bool sheet = !font_name.empty();
    if (!sheet) font_name = without_suffix(name, ".JSON");
    const content::GameFontInfo* font = font_name.empty() ? nullptr : content::find_game_font(font_name);
    if (font == nullptr) {
        checker.error(path, "not a font file of the game (expected fonts/<FONT>.png and optionally fonts/<FONT>.json, "
                            "FONT = ASC16L.M16, ASC16S.M16, ASC08L.M08 or ASC08S.M08)");
        return;
    }
    const std::string font_text(font_name);
    try {
        if (!sheet) {
            // With a sheet present, the metrics are checked in the sheet's call, so leaving here
            // keeps their problems from being reported twice. Without one, they are still parsed
            // below to show mistakes beside the warning.
            if (find_package_name(checker.package(), content::font_sheet_path(font_text))) return;
            checker.warn(path, fmt::format("metrics without a sheet: fonts/{}.png is missing, so the file is not used",
                                           font_text));
            if (const auto bytes = checker.read(path)) read_font_metrics(*bytes, path);
            return;
        }
        const auto bytes = checker.read(path);
        if (!bytes) return;
        std::optional<content::FontMetrics> metrics;
        if (const auto metrics_name = find_package_name(checker.package(), content::font_metrics_path(font_text))) {
            // The sheet is not judged when its metrics cannot be read or parsed, since checking it
            // with default metrics could report problems that stem from the other file.
            const auto metrics_bytes = checker.read(*metrics_name);
            if (!metrics_bytes) return;
            // This inner handler files the error under the metrics file; the outer one would blame
            // the sheet.
            try {
                metrics = read_font_metrics(*metrics_bytes, *metrics_name);
            } catch (const std::exception& e) {
                checker.error(*metrics_name, e.what());
                return;
            }
        }
        const auto glyphs = content::check_font_sheet(*bytes, metrics, *font, path);
        const auto umlauts = content::missing_umlaut_glyphs(glyphs, *font);
        const auto missing = content::kept_game_glyphs(glyphs, *font);
        if (!umlauts.empty())
            checker.warn(path, fmt::format("no glyphs for the umlauts {}: German texts show the game font's",
                                           join_glyph_list(umlauts)));
        // The longer list is reported only when it goes beyond the umlauts: 3 umlauts and 3 kept
        // glyphs give just the first warning, 3 and 10 give both.
        if (missing.size() > umlauts.size())
            checker.warn(path, fmt::format("{} of the game's characters have no glyph and keep the game font's: {}",
                                           missing.size(), join_glyph_list(missing)));
    } catch (const std::exception& e) {
        checker.error(path, e.what());
    }
}

void check_mod_sound(AssetChecker& checker, const PackageFile& file, std::string_view name, bool music) {
    const auto kind = content::sound_kind_for(name);
    if (!kind) {
        checker.error(file.name, music ? "not a music file (expected music/TRACK02..TRACK13 .wav, .ogg or .flac)"
                                       : "not a sound file (expected sounds/<FILE>.wav, .ogg or .flac)");
        return;
    }
    // Only the last extension is removed, so DOOR.VOC.WAV keeps the stem DOOR.VOC, which the test
    // for game clips below needs.
    const std::string_view stem = name.substr(0, name.rfind('.'));
    if (music && !is_cd_track_name(stem)) {
        checker.error(file.name, "music files are music/TRACK02 to music/TRACK13 (the CD tracks the game plays)");
        return;
    }
    // This is a warning without a return: the file replaces nothing but is still decoded, so a
    // broken one also gets its error.
    if (!music && !stem.ends_with(".VOC") && !stem.ends_with(".CD"))
        checker.warn(
            file.name,
            fmt::format("{} is not a .VOC clip or a .CD message voice of the game: it replaces nothing", stem));
    const auto bytes = checker.read(file.name);
    if (!bytes) return;
    try {
        const auto sound = content::decode_sound_file(*bytes, *kind, file.name);
        if (auto problem = content::check_sound_format(sound)) checker.error(file.name, std::move(*problem));
    } catch (const std::exception& e) {
        checker.error(file.name, e.what());
    }
}

std::vector<AssetFinding> check_mod_assets(const Package& package, const PackageLimits& limits) {
    AssetChecker checker(package, limits);
    for (const auto& file : package.files) {
        // The views passed on point into this string, so it has to live until the check returns.
        // Files outside the three folders get no finding here.
        const std::string key = content::upper_key(file.name);
        if (key.starts_with(fonts_folder))
            check_mod_font(checker, file.name, std::string_view(key).substr(fonts_folder.size()));
        else if (key.starts_with(sounds_folder))
            check_mod_sound(checker, file, std::string_view(key).substr(sounds_folder.size()), false);
        else if (key.starts_with(music_folder))
            check_mod_sound(checker, file, std::string_view(key).substr(music_folder.size()), true);
    }
    return checker.take_findings();
}

} // namespace vlm::mods
