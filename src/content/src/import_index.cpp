/*
 * Builds the summary of a data folder from what lies on disk, so editions of earlier imports count
 * as well as those just added. The complete editions are read and sorted first, and that order
 * decides the rest: the front one becomes the primary, the first with CD audio supplies the music,
 * and the first copy of a map is the one later copies refer to. The same findings go into the
 * caller's result and into import.json.
 */
#include <vlm/content/import_index.hpp>
#include <vlm/content/json_writer.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/game_text.hpp>

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace vlm::content {

namespace fs = std::filesystem;

namespace {

// The lower priority number comes first. The id breaks ties, so the result does not depend on the
// order in which the system lists the folders.
bool comes_before(const PresentEdition& a, const PresentEdition& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.edition.id < b.edition.id; // std::string compares bytes as unsigned, shorter prefix first
}

// The map's name is stored in bytes 32..47 of its AV.DAT; a character the game has no letter for
// shows as U+FFFD.
std::string map_name(const fs::path& av_dat) {
    std::error_code error;
    os::File file = os::open_for_reading(av_dat, error);
    if (!file.is_open()) return {};
    std::uint8_t bytes[48];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until all 48 are there, the file
    // ends or an error occurs.
    while (got < sizeof bytes) {
        const std::size_t n = file.read(std::span(bytes).subspan(got), error);
        if (error || n == 0) break;
        got += n;
    }
    // A file too short to hold the whole name field gives an empty name rather than part of one.
    if (got < sizeof bytes) return {};
    std::string name(bytes + 32, bytes + 48);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    // In the game's code page, shown as the game shows it (its umlauts too).
    return formats::game_text_to_utf8(name);
}

} // namespace

std::vector<PresentEdition> present_editions(const fs::path& target, const EditionDb& db) {
    std::vector<PresentEdition> present;
    std::error_code error;
    // Uses the error code forms: a missing editions folder gives an empty list instead of an
    // exception, and an error on the way ends the listing with what was found so far.
    for (fs::directory_iterator it(target / "editions", error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        ImportRecord record = read_record(entry / "imported.tsv");
        if (!record.complete) continue;
        // A manifest that cannot be read or parsed costs only its own edition, with a warning; the
        // others still reach the summary.
        try {
            const fs::path manifest = entry / "manifest.tsv";
            Edition edition = parse_edition_manifest(read_whole_file(manifest, max_edition_manifest_bytes),
                                                     vlm::log::to_utf8(manifest));
            // The database's priority overrides the one stored at import time, so a changed
            // ranking also applies to older imports. An edition the database does not know keeps
            // its stored value.
            const Edition* known = db.find(edition.id);
            const std::int32_t priority = known ? known->priority : edition.priority;
            present.push_back({std::move(edition), std::move(record), priority, vlm::log::to_utf8(entry.filename())});
        } catch (const std::exception& problem) {
            VLM_LOG("content", warn, "skipping {} in the summary: {}", vlm::log::path_text(entry),
                    vlm::log::printable(problem.what(), 4096));
        }
    }
    std::sort(present.begin(), present.end(), comes_before);
    return present;
}

// Lists every map folder of every edition and marks repeats. The given order matters: the first
// place with a certain content counts as the original.
std::vector<MapReport> collect_maps(const fs::path& target, const std::vector<PresentEdition>& present) {
    static const std::string_view hashed_names[] = {"MA.DAT", "MB.DAT", "MH.DAT", "MR.DAT"};
    std::vector<MapReport> maps;
    std::map<std::string, std::string> first_by_content;
    for (const PresentEdition& item : present) {
        std::map<std::string, std::vector<const ManifestFile*>> folders;
        for (const ManifestFile& file : item.edition.files) {
            if (file.kind != FileKind::map) continue;
            // Groups by the part before the first slash, so "X/MA.DAT" falls under "X". The map
            // keeps the folders sorted, which gives the reports a steady order.
            folders[file.path.substr(0, file.path.find('/'))].push_back(&file);
        }
        for (const auto& [folder, files] : folders) {
            vlm::core::Sha256 sha;
            int hashed = 0;
            for (const ManifestFile* file : files) {
                const std::size_t slash = file->path.find('/');
                if (slash == std::string::npos) continue;
                const std::string_view below = std::string_view(file->path).substr(slash + 1);
                if (std::find(std::begin(hashed_names), std::end(hashed_names), below) == std::end(hashed_names))
                    continue;
                // The name is hashed along with the file's checksum, so two folders with the same
                // contents under swapped names do not match.
                sha.update(below);
                sha.update(std::string_view(file->sha256));
                ++hashed;
            }
            const std::string place = item.edition.id + "/" + folder;
            // Without all four files the content cannot be judged, so the place itself is the key;
            // it is unique and never marks a duplicate.
            const std::string key = hashed == 4 ? vlm::core::to_hex(sha.finish()) : place;
            MapReport map{item.edition.id, folder,
                          map_name(target / "editions" / path_from_utf8(item.folder) / "files" /
                                   path_from_utf8(folder) / "AV.DAT"),
                          ""};
            // emplace leaves an existing entry alone, so a third copy also refers to the first
            // place and not to the second.
            if (const auto [it, added] = first_by_content.emplace(key, place); !added) map.duplicate_of = it->second;
            maps.push_back(std::move(map));
        }
    }
    return maps;
}

void write_import_json(const fs::path& target, const EditionDb& db, const std::vector<std::string>& without_cd,
                       ImportResult& result, const std::function<void(std::string)>& warn) {
    const std::vector<PresentEdition> present = present_editions(target, db);
    // Cleared first, so that with no complete edition these fields end up empty and not stale.
    result.available.clear();
    for (const PresentEdition& item : present)
        result.available.push_back(item.edition.id);
    result.primary.clear();
    result.music.clear();
    if (!present.empty()) {
        result.primary = present.front().edition.id;
        // The default unless some edition has CD audio, which need not be the primary: with A
        // lacking audio and B having it, the primary is A and the music is "cd-audio:B".
        result.music = "opl:" + result.primary;
        for (const PresentEdition& item : present)
            if (!item.record.audio.empty()) {
                result.music = "cd-audio:" + item.edition.id;
                break;
            }
        // No warning when an edition already in the folder supplies CD music, even if this run had
        // no CD image.
        if (!without_cd.empty() && !result.music.starts_with("cd-audio:") && warn) {
            std::string ids;
            for (const std::string& id : without_cd)
                ids += (ids.empty() ? "" : ", ") + id;
            warn(ids + ": no CD image among the sources, so there is no CD music; add a CD image of the game to the "
                       "import (a CD drive cannot be read as audio yet)");
        }
    }
    result.maps = collect_maps(target, present);

    JsonWriter json(true);
    json.begin_object();
    json.key("format").value(1);
    json.key("generator").value(vlm::core::version_text());
    json.key("updated").value(now_utc_text());
    json.key("primary").value(result.primary);
    json.key("music").value(result.music);
    json.key("editions").begin_array();
    for (const PresentEdition& item : present) {
        json.begin_object();
        json.key("id").value(item.edition.id);
        json.key("name").value(item.edition.name);
        json.key("language").value(item.edition.language);
        json.key("medium").value(item.edition.medium);
        // Built from the folder's real name, which need not equal the edition's id.
        json.key("path").value("editions/" + item.folder);
        json.key("files").value(item.record.files);
        json.key("bytes").value(item.record.bytes);
        json.key("audio_tracks").value(item.record.audio.size());
        json.key("imported").value(item.record.imported);
        json.end_object();
    }
    json.end_array();
    json.key("maps").begin_array();
    for (const MapReport& map : result.maps)
        write_map_report(json, map, true);
    json.end_array();
    json.end_object();
    // The text is finished in memory before the file is touched, so an exception while building it
    // leaves an existing summary as it was.
    write_whole_file(target / "import.json", json.text + "\n");
}

} // namespace vlm::content
