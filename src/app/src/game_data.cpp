/*
 * Finds the original game's files in a data set and builds the list of maps a new game can offer.
 * discover_game_data takes the folder of R9.FMT as the game folder, checks the required files and
 * the program file there, then walks the listed folders for maps, drops duplicates and picks the
 * language. It throws DataError when something essential is absent or unreadable. add_mod_maps
 * later appends maps from mods to the same list, with their bytes held in memory, and
 * no_game_data_text words the message for a program file that cannot be used.
 */
#include <vlm/app/game_data.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/file_access.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_maps.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/viewer/data_set.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::app {

namespace fs = std::filesystem;

namespace {

// The name fills bytes 32 to 47 of AV.DAT, 16 in all, so reading the first 48 bytes is enough.
constexpr std::size_t map_name_field_end = 48;
constexpr std::size_t map_name_field_start = 32;
/// A map file larger than this is no map file: its folder gets no fingerprint.
constexpr std::uint64_t max_map_file_bytes = 1'048'576;
/// How deep below a listed folder map folders are looked for.
constexpr int max_map_depth = 4;

// clang-format off
constexpr std::array<std::string_view, 36> required_files = {
    "R9.FMT",
    "ASC16L.M16", "ASC16S.M16", "ASC08L.M08", "ASC08S.M08",
    "DIALH.TXT", "PNAME.TXT",
    "OVER05.256",
    "MENUSYS2.256", "MENUTTL1.256", "MENUSYS1.256", "MENUDAY.256", "MENUC1A.256", "MENUC3A.256", "MENUSAT1.256",
    "MENUSAT2.256", "MENUSAT3.256", "MENUSATA.256", "MENUSATB.256", "MENUSATC.256", "MENURPT.256",
    "PLTI.COL", "PLT1.COL", "PLT2.COL", "PLT3.COL",
    "TILE.DAT",
    "T01.X32", "T02.X32", "T03.X32", "T04.X32", "T05.X32", "T06.X32", "T07.X32", "T08.X32",
    "MT.X32",
    "TV.DAT",
};
// clang-format on

struct MapCandidate {
    // Position of the edition in the data set. It is the first sort key, so of two equal maps the
    // one from the edition with the lower rank stays listed.
    std::size_t edition_rank = 0;
    int scenario = 0;
    fs::path folder;
    std::string edition;
};

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as present. find_program_file relies on this to notice such a backup and warn about it.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

/// Why an entry is no file the game can read (a folder, a pipe, a device, a link that leads
/// nowhere); none for a regular file.
std::optional<std::string> not_a_file(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(fs::status(path, error)) && !error) return std::nullopt;
    // A folder or a pipe can be examined without any error, so ENOENT serves as the code when the
    // system gave none.
    return formats::open_failure_text(path, error ? error.value() : ENOENT);
}

// The key is the full content of the four files, not a hash, so equal keys come from equal bytes.
// When a file is absent, unreadable or too large there is no key, and the caller then lists the
// map without comparing it to others.
std::optional<std::string> map_fingerprint(const fs::path& folder) {
    std::string key;
    for (const std::string_view name : {"MA.DAT", "MB.DAT", "MH.DAT", "MR.DAT"}) {
        const auto path = os::find_any_case(folder, name);
        if (!path) return std::nullopt;
        const save::BoundedRead read = read_player_file(*path, max_map_file_bytes);
        if (read.error || read.over_limit) return std::nullopt;
        key.append(read.bytes.begin(), read.bytes.end());
        key.push_back('\n');
    }
    return key;
}

std::string read_map_name(const fs::path& folder) {
    const auto path = os::find_any_case(folder, "AV.DAT");
    if (!path) return {};
    // AV.DAT may be longer than the field: read_start asks for its beginning only, so the limit is
    // no failure here. A file shorter than 48 bytes yields an empty name.
    const save::BoundedRead read = read_player_file(*path, map_name_field_end, save::OverLimit::read_start);
    if (read.error || read.bytes.size() < map_name_field_end) return {};
    std::string name(read.bytes.begin() + map_name_field_start, read.bytes.begin() + map_name_field_end);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    // The padding at the end is gone by now, so only zero bytes inside the name are left. They
    // become spaces: "AB", a zero byte and "C" read as "AB C". The text stays in the game's own
    // encoding, which is why the logs convert it.
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
}

/// The program file: the patcher's backup when there is one, else "_.EXE". A backup that is a link
/// leading nowhere (its file moved or deleted) is passed over with a warning.
std::optional<fs::path> find_program_file(const fs::path& folder) {
    std::optional<fs::path> backup;
    // The two exact spellings are tried first and the earlier one wins; the search in any letter
    // case runs only when neither exists.
    for (const std::string_view name : {"_.EXE.orig", "_.EXE.ORIG"})
        if (!backup && entry_exists(folder / name)) backup = folder / name;
    if (!backup) backup = os::find_any_case(folder, "_.EXE.orig");
    if (!backup) return os::find_any_case(folder, "_.EXE");
    std::error_code error;
    // Unlike entry_exists, this follows the link, so it tells a usable backup from one whose
    // target is gone.
    if (fs::exists(fs::status(*backup, error)) && !error) return backup;
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    std::optional<fs::path> exe = os::find_any_case(folder, "_.EXE");
    VLM_LOG("app", warn, "the program file's backup {} leads nowhere ({}); {}", log::path_text(*backup),
            error.message(), exe ? "the program file " + log::path_text(exe->filename()) + " is used" : "no _.EXE");
    // May be empty, in which case the caller counts "_.EXE" among the missing files.
    return exe;
}

/// The folders the data set lists its game files from, each with its edition id.
std::vector<std::pair<fs::path, std::string>> listed_folders(const viewer::DataSet& data) {
    // A plain game folder has no edition id. The empty string is passed on to the maps found
    // there.
    if (!data.imported) return {{data.root, {}}};
    std::vector<std::pair<fs::path, std::string>> folders;
    // The id is turned into a UTF-8 string first, so that the path does not depend on the
    // platform's narrow character set.
    for (const std::string& edition : data.editions)
        folders.emplace_back(data.root / "editions" / fs::path(std::u8string(edition.begin(), edition.end())) / "files",
                             edition);
    return folders;
}

/// Every AV.DAT below the listed folders whose folder is named MAP01..MAP10 in any letter case. The
/// data set lists only the files directly in its folders, so the map folders are walked here.
std::vector<MapCandidate> map_candidates(const viewer::DataSet& data) {
    std::vector<MapCandidate> candidates;
    for (const auto& [top, edition] : listed_folders(data)) {
        std::error_code error;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
        // An error ends the walk of this folder only; maps found before it are kept and the next
        // listed folder is still searched.
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            // Entries directly in the listed folder have depth 0. With a limit of 4,
            // a/b/c/MAP01/AV.DAT is still found, since MAP01 has depth 3, while a map folder one
            // level further down is seen but not entered.
            if (it.depth() >= max_map_depth) it.disable_recursion_pending();
            if (viewer::upper_ascii(it->path().filename().string()) != "AV.DAT") continue;
            const fs::path folder = it->path().parent_path();
            const std::string name = viewer::upper_ascii(folder.filename().string());
            // Two characters must follow the prefix, so MAP1 and MAP001 are passed over before the
            // number is read.
            if (name.size() != 5 || !name.starts_with("MAP")) continue;
            const unsigned scenario = save::scenario_from_folder(name);
            if (scenario < 1 || scenario > 10) continue;
            if (auto why = not_a_file(it->path())) {
                // Said here, or a later "no such map" would be all the player learns.
                VLM_LOG("app", warn, "{}: {}; map {:02} is not listed", log::path_text(it->path()), *why, scenario);
                continue;
            }
            candidates.push_back({data.index_of(edition), static_cast<int>(scenario), folder, edition});
        }
    }
    // Directory order differs between systems. Sorting makes the list repeatable and decides which
    // of several equal maps discover_game_data meets first and keeps.
    std::sort(candidates.begin(), candidates.end(), [](const MapCandidate& a, const MapCandidate& b) {
        return std::tie(a.edition_rank, a.scenario, a.folder) < std::tie(b.edition_rank, b.scenario, b.folder);
    });
    return candidates;
}

} // namespace

bool has_game_file(const fs::path& folder, std::string_view name) {
    return os::find_any_case(folder, name).has_value();
}

// Works in a fixed order: R9.FMT fixes the game folder, the required files are checked in it, and
// only then are the maps read. The checks gather every absent or unreadable name before throwing,
// so a player sees them all in one message.
GameData discover_game_data(const viewer::DataSet& data) {
    VLM_LOG_SCOPE("discover_game_data", "root={}", log::path_text(data.root));
    GameData game;
    game.root = data.root;
    const viewer::AssetFile* r9 = data.find("R9.FMT");
    if (!r9) {
        // A pipe of that name, or a folder that may not be listed, is not the same as no game.
        std::string why = "R9.FMT was not found";
        if (const viewer::UnlistedEntry* entry = data.unlisted_file("R9.FMT"))
            why = fmt::format("{}: {}", log::path_text(entry->path), entry->reason);
        else if (const viewer::UnlistedEntry* folder = data.unlisted_folder())
            why = fmt::format("{} cannot be listed: {}", log::path_text(folder->path), folder->reason);
        throw DataError(fmt::format("{} holds no game data: {}. Pass the folder of an import "
                                    "(velmora-cli import) or the game folder of your own installation with --data.",
                                    log::path_text(data.root), why));
    }
    // Everything the game needs must lie in this one folder; required files from another edition's
    // folder are not used to fill gaps.
    game.folder = r9->path.parent_path();
    std::vector<std::string_view> missing;
    std::vector<std::string> unreadable;
    for (const std::string_view name : required_files) {
        const auto entry = os::find_any_case(game.folder, name);
        if (!entry)
            missing.push_back(name);
        else if (auto why = not_a_file(*entry))
            unreadable.push_back(fmt::format("{}: {}", log::path_text(entry->filename()), *why));
    }
    if (auto exe = find_program_file(game.folder))
        game.exe = std::move(*exe);
    else
        missing.push_back("_.EXE");
    // Missing names are reported first. Files that exist but cannot be read are named only when
    // nothing is missing.
    if (!missing.empty())
        throw DataError(fmt::format("the game folder {} is incomplete; missing: {}", log::path_text(game.folder),
                                    fmt::join(missing, ", ")));
    if (!unreadable.empty())
        throw DataError(fmt::format("the game folder {} cannot be read: {}", log::path_text(game.folder),
                                    fmt::join(unreadable, ", ")));
    // DIP.DAT is not on the required list, so its absence stops nothing here.
    game.dip_dat = os::game_file(game.folder, "DIP.DAT");

    // Maps each fingerprint to the folder that was listed with it, which lets the log name the map
    // a duplicate repeats.
    std::map<std::string, std::string> listed;
    for (const MapCandidate& candidate : map_candidates(data)) {
        const std::string folder = log::path_text(candidate.folder);
        if (auto fingerprint = map_fingerprint(candidate.folder)) {
            // Emplace leaves an existing entry alone, so the first folder stays. If two editions
            // hold identical files for MAP03, only the one sorted first is offered; if a single
            // byte in the four files differs, both are.
            const auto [it, inserted] = listed.emplace(std::move(*fingerprint), folder);
            if (!inserted) {
                VLM_LOG("app", info, "map {} is the same map as {}; listed once", folder, it->second);
                continue;
            }
        }
        GameMap map;
        map.scenario = candidate.scenario;
        map.folder = candidate.folder;
        map.name = read_map_name(candidate.folder);
        map.edition = candidate.edition;
        VLM_LOG("app", info, "map {:02}{}: '{}' in {}", map.scenario,
                map.edition.empty() ? std::string() : " [" + map.edition + "]",
                log::printable(formats::game_text_to_utf8(map.name)), folder);
        game.maps.push_back(std::move(map));
    }
    if (game.maps.empty())
        throw DataError(
            fmt::format("no maps (folders MAP01..MAP10 with AV.DAT) were found below {}", log::path_text(data.root)));

    // An edition id beginning with "de" means German. A plain folder has no id, so the presence of
    // LIESMICH.TXT decides there. Otherwise the language keeps the value GameData starts with.
    const std::string& edition = r9->edition;
    if (edition.size() >= 2 && edition.starts_with("de"))
        game.language = Language::de;
    else if (edition.empty() && data.find("LIESMICH.TXT"))
        game.language = Language::de;
    VLM_LOG("app", info, "game data: folder {}, executable {}, {} maps, edition '{}', menus {}",
            log::path_text(game.folder), log::path_text(game.exe.filename()), game.maps.size(), edition,
            language_code(game.language));
    return game;
}

// Chooses between three texts: an edition that is recognised by size and digest but not supported,
// an unknown file while no build is recorded, and an unknown file with advice on unpatched or
// imported copies.
std::string no_game_data_text(const fs::path& exe, std::span<const std::uint8_t> bytes,
                              std::span<const formats::ExeBuild> builds) {
    const std::string digest = core::sha256_hex(bytes);
    const content::EditionDb editions = content::builtin_editions();
    const auto matches = editions.by_exe(bytes.size(), digest);
    std::string support =
        "Velmora reads the game's map, rule and window tables, the mouse pointer and some texts from the program "
        "file (_.EXE) and knows where they are in the builds of the German CD (Kestrelbahn, 1995), the US CD "
        "(Ferrowick) and the English floppy release only.";
    // Without a recorded build no file matches, and a player with one of those CDs must not be led
    // to think that it would work.
    if (!formats::any_build_recorded(builds))
        support += " This version of Velmora records none of these builds, so it refuses every program file.";
    if (!matches.empty())
        return fmt::format("{} is recognised, but Velmora cannot play with it yet. {} In this edition's program file "
                           "they lie at other places, so it cannot drive the game.\n\nImport one of those editions as "
                           "well (it is then preferred): the maps that only this edition has are listed in the "
                           "new-game list too.\n\n(file {}, {} bytes, SHA-256 {})",
                           matches.front()->name, support, log::path_text(exe), bytes.size(), digest);
    const std::string text = fmt::format("{} is not a program file Velmora knows ({} bytes, SHA-256 {}). {}",
                                         log::path_text(exe), bytes.size(), digest, support);
    // Another file or copy cannot help while no build is recorded.
    if (!formats::any_build_recorded(builds)) return text;
    return text + " A program file changed by the EXE patcher does not work either: pass the game folder with the "
                  "unpatched _.EXE or the patcher's backup _.EXE.orig next to it, or import your own copy of a "
                  "supported edition.";
}

// Checks each scanned map completely before offering it and returns how many were added. Rejected
// maps are logged and skipped, so one bad map does not keep out the rest. Maps from mods are not
// fingerprinted, so one that equals a listed map is offered as well.
std::size_t add_mod_maps(GameData& data, const mods::ModMapScan& scan, Language language) {
    std::size_t added = 0;
    for (const mods::ModMap& map : scan.maps) {
        auto set = std::make_shared<save::SaveSet>(save::SetKind::map);
        std::string reason;
        // Stops at the first problem, since one reason is enough to reject the map. Each file must
        // be present with exactly the size in the table before its bytes go into the set.
        for (std::size_t i = 0; i < save::map_file_count && reason.empty(); ++i) {
            const save::SaveFileInfo& info = save::save_file_table[i];
            const auto file = map.files.find(std::string(info.name));
            if (file == map.files.end())
                reason = fmt::format("{} is missing", info.name);
            else if (file->second.size() != info.size)
                reason = mods::map_file_size_problem(info.name, file->second.size(), info.size);
            else
                set->file(info.file) = file->second;
        }
        if (reason.empty()) {
            try {
                using save::SaveFile;
                const auto& s = *set;
                world::MapFiles files{s.file(SaveFile::mb),
                                      s.file(SaveFile::mr),
                                      s.file(SaveFile::mh),
                                      s.file(SaveFile::ma),
                                      s.file(SaveFile::db),
                                      s.file(SaveFile::dr),
                                      s.file(SaveFile::dc),
                                      s.file(SaveFile::av),
                                      s.file(SaveFile::at),
                                      {},
                                      {},
                                      {}};
                // Building the map is the test: an exception becomes the reason for rejection, and
                // the object itself is thrown away. Only the local files structure is moved from,
                // so the set remains whole for the offer.
                const world::MapData check(std::move(files), map.mod_id + "/maps/" + map.folder);
            } catch (const std::exception& error) {
                reason = error.what();
            }
        }
        if (!reason.empty()) {
            VLM_LOG("mods", warn, "{}: map maps/{} rejected: {}", log::printable(map.mod_label),
                    log::printable(map.folder), log::printable(reason, 4096));
            continue;
        }
        GameMap offered;
        offered.scenario = map.scenario;
        // Put together from the mod's id and the folder name, not taken from a disk search. The
        // map's content travels in files.
        offered.folder = fs::path(map.mod_id) / "maps" / map.folder;
        offered.name = map.name(language_code(language));
        offered.mod = map.mod_id;
        // The set is handed over last, after the check has finished with it. Being a shared
        // pointer, it lets copies of this GameMap use the same bytes.
        offered.files = std::move(set);
        VLM_LOG("app", info, "mod map '{}' from {} (scenario {})",
                log::printable(formats::game_text_to_utf8(offered.name)), log::printable(map.mod_label),
                offered.scenario);
        data.maps.push_back(std::move(offered));
        ++added;
    }
    return added;
}

} // namespace vlm::app
