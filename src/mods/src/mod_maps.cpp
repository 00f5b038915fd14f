/*
 * Finds the maps that mods bring along, each a folder under maps/ holding a map.json.
 * find_mod_maps walks the listed paths, picks the folders whose map.json comes from a mod layer
 * and then reads that layer's files for the folder. ModMapScan::check_map_json and its helpers
 * check the JSON and fill a ModMap as they go, returning nullopt for success or a message for the
 * first problem. A map that passes ends in scan.maps; one with a problem goes through reject into
 * scan.rejected, and the scan carries on with the next folder.
 */
#include <vlm/mods/mod_maps.hpp>

#include <set>

#include <fmt/format.h>

#include <vlm/content/sized_layer.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/json.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::mods {
namespace {

// Both constants are upper case because they are compared with the output of upper_key, so a mod
// may spell its paths in either case.
constexpr std::string_view maps_prefix = "MAPS/";
constexpr std::string_view map_json = "MAP.JSON";

// The match is exact and case-sensitive: "DE" is refused as an unknown language.
bool is_language(std::string_view code) {
    return code == "de" || code == "en";
}

// Serves both "name" and "description"; is_name turns on the stricter rules for text that is
// converted to the game's encoding. Entries are written to out while checking, so after an error
// out may be partly filled and the caller must drop the map.
std::optional<std::string> check_map_texts(std::string_view member, const json::Value& value, bool is_name,
                                           std::map<std::string, std::string>& out) {
    if (value.kind != json::Kind::object)
        return fmt::format("\"{}\" must be an object with \"de\" and/or \"en\"", member);
    for (const auto& [language, text] : value.members) {
        if (!is_language(language))
            return fmt::format("\"{}/{}\": unknown language (allowed: de, en)", member, log::printable(language, 64));
        if (text.kind != json::Kind::string || text.text.empty())
            return fmt::format("\"{}/{}\" must be a non-empty string", member, language);
        // Descriptions stay in UTF-8 and have no length limit here, unlike names.
        if (!is_name) {
            out[language] = text.text;
            continue;
        }
        // Converting to game text and back must give the same string; a difference means that some
        // character was lost or replaced on the way.
        std::string game = formats::utf8_to_game_text(text.text);
        if (formats::game_text_to_utf8(game) != text.text)
            return fmt::format("\"{}/{}\": \"{}\" has characters the game font does not have", member, language,
                               log::printable(text.text));
        // The length is taken from the converted name, which is what gets stored. In UTF-8 an
        // umlaut takes two bytes, so text.text.size() would count it twice.
        if (game.size() > max_map_name_chars)
            return fmt::format("\"{}/{}\": \"{}\" has {} characters, at most {}", member, language,
                               log::printable(text.text), game.size(), max_map_name_chars);
        out[language] = std::move(game);
    }
    // An empty object passes the loop without an error, so a name without any language has to be
    // caught here. An empty description is accepted.
    if (is_name && out.empty()) return fmt::format("\"{}\" needs \"de\" or \"en\"", member);
    return std::nullopt;
}

/// The integer value when it lies in min..max.
std::optional<std::int32_t> integer_in(const json::Value* value, std::int64_t min, std::int64_t max) {
    // A null pointer is allowed, so the result of a find for a member can be passed in directly.
    if (value == nullptr || !json::is_integer(*value)) return std::nullopt;
    const std::int64_t number = json::as_int(*value);
    // The range is tested in 64 bits before the cast, so a huge number is refused and cannot wrap
    // into the range. The caller's bounds must themselves fit in 32 bits.
    if (number < min || number > max) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

std::optional<std::string> check_remake_only(const json::Value& value, ModMap& map) {
    if (value.kind != json::Kind::object) return "\"remake_only\" must be an object";
    for (const auto& [name, member] : value.members) {
        if (name == "start_cash") {
            const auto cash = integer_in(&member, 0, max_map_start_cash);
            if (!cash)
                return fmt::format("\"remake_only/start_cash\" is {}, expected a number 0..{}", json::brief(member, 80),
                                   max_map_start_cash);
            map.start_cash = *cash;
        } else if (name == "start_date") {
            const bool object = member.kind == json::Kind::object;
            // Each step runs only if the one before gave a value, so testing day alone covers all
            // three. With {"year": 5, "month": 13, "day": 1} month is empty, which leaves day
            // empty too.
            const auto year = object ? integer_in(member.find("year"), 1, 999) : std::nullopt;
            const auto month = year ? integer_in(member.find("month"), 1, 12) : std::nullopt;
            const auto day = month ? integer_in(member.find("day"), 1, 31) : std::nullopt;
            if (!day)
                return fmt::format("\"remake_only/start_date\" is {}, expected {{\"year\": 1..999, \"month\": 1..12, "
                                   "\"day\": 1..31}}",
                                   json::brief(member, 80));
            // Year, month and day are known to be present by now, so a fourth member must be
            // something that does not belong.
            if (member.members.size() > 3)
                return fmt::format("\"remake_only/start_date\" is {}: only year, month and day are allowed",
                                   json::brief(member, 80));
            map.start_date = MapDate{*year, *month, *day};
        } else if (name == "dosbox_ignores") {
            if (member.kind != json::Kind::boolean) return "\"remake_only/dosbox_ignores\" must be true or false";
        } else {
            return fmt::format("\"remake_only/{}\": unknown member (allowed: start_cash, start_date, dosbox_ignores)",
                               log::printable(name, 64));
        }
    }
    return std::nullopt;
}

// Shared by the check of the listed size and the check of the bytes read, so both give the same
// message.
std::string map_json_size_problem(std::uint64_t size) {
    return fmt::format("map.json: {} bytes, more than the limit of {}", size, max_map_json_bytes);
}

/// The row of the save-file table of a file that a map is made of, by its upper-case name.
const save::SaveFileInfo* map_file_named(std::string_view name) {
    // The comparison is exact, so the caller passes a name that went through upper_key. The result
    // points into the static table and need not be freed.
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        if (save::save_file_table[i].name == name) return &save::save_file_table[i];
    return nullptr;
}

// Uses only the label and folder of the map, so a half-filled one will do. The reason is logged
// first because it is moved into the scan afterwards.
void reject(ModMapScan& scan, const ModMap& map, std::string why) {
    VLM_LOG("mods", warn, "{}: map maps/{} rejected: {}", log::printable(map.mod_label), log::printable(map.folder),
            log::printable(why, 4096));
    scan.rejected.push_back({map.mod_label, map.folder, std::move(why)});
}

} // namespace

// Falls back to the first name in key order, then to the folder. With "de" and "en" present,
// asking for "fr" gives the German name. Names are in the game's encoding, so a caller that wants
// UTF-8 must convert them.
std::string ModMap::name(std::string_view language) const {
    if (const auto it = names.find(std::string(language)); it != names.end()) return it->second;
    if (!names.empty()) return names.begin()->second;
    return folder;
}

std::string map_file_size_problem(std::string_view name, std::uint64_t size, std::uint64_t expected) {
    return fmt::format("{} has {} bytes, a map file has {}", name, size, expected);
}

bool is_reserved_map_folder(std::string_view folder) {
    const std::string key = content::upper_key(folder);
    // The length test comes first and keeps key[3] and key[4] in bounds. "map07" becomes "MAP07"
    // and is reserved; "MAP7" and "MAP100" fail on length and are free to use.
    return key.size() == 5 && key.starts_with("MAP") && key[3] >= '0' && key[3] <= '9' && key[4] >= '0' &&
           key[4] <= '9';
}

std::optional<std::string> ModMapScan::check_map_json(std::span<const std::uint8_t> bytes, ModMap& map) {
    // Repeats the limit for layers that list no size, where the bytes were read without an earlier
    // check.
    if (bytes.size() > max_map_json_bytes) return map_json_size_problem(bytes.size());
    const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed.value) return "map.json: " + parsed.error;
    if (parsed.value->kind != json::Kind::object) return "map.json must hold a JSON object";
    // The loop visits only members that exist, so a missing "name" has to be remembered and
    // reported after it.
    bool has_name = false;
    for (const auto& [name, value] : parsed.value->members) {
        std::optional<std::string> problem;
        if (name == "name") {
            has_name = true;
            problem = check_map_texts(name, value, true, map.names);
        } else if (name == "description") {
            problem = check_map_texts(name, value, false, map.descriptions);
        } else if (name == "scenario") {
            const auto scenario = integer_in(&value, 1, 10);
            if (!scenario)
                return fmt::format("map.json: \"scenario\" is {}, expected a number 1..10", json::brief(value, 80));
            map.scenario = *scenario;
        } else if (name == "remake_only") {
            problem = check_remake_only(value, map);
        } else {
            return fmt::format("map.json: unknown member \"{}\" (allowed: name, description, scenario, remake_only)",
                               log::printable(name, 64));
        }
        if (problem) return "map.json: " + *problem;
    }
    if (!has_name) return "map.json: \"name\" is missing";
    return std::nullopt;
}

ModMapScan find_mod_maps(const content::Vfs& vfs, const OriginalFiles* originals) {
    const auto listed = vfs.list("maps/");
    // Collects the distinct mount indexes only to give the log scope a count of layers.
    std::set<std::size_t> layers;
    for (const auto& file : listed)
        layers.insert(file.mount_index);
    VLM_LOG_SCOPE("find_mod_maps", "layers={}", layers.size());
    ModMapScan scan;
    std::vector<std::uint8_t> bytes;
    for (const auto& entry : listed) {
        const std::string key = content::upper_key(entry.name);
        if (key.size() <= maps_prefix.size()) continue;
        const auto slash = key.find('/', maps_prefix.size());
        // Accepts exactly one folder level: "MAPS/ISLE/MAP.JSON" passes, while "MAPS/MAP.JSON" has
        // no second slash and "MAPS/ISLE/SUB/MAP.JSON" leaves "SUB/MAP.JSON" after it.
        if (slash == std::string::npos || std::string_view(key).substr(slash + 1) != map_json) continue;
        const content::Layer& layer = *entry.layer;
        if (layer.id() == content::game_data_layer_id) continue;
        ModMap map;
        map.mod_id = layer.id();
        map.mod_label = layer.label();
        // Cuts the folder out of the name as written, keeping its case for display. The positions
        // come from key, which relies on upper_key not changing the length.
        map.folder = entry.name.substr(maps_prefix.size(), slash - maps_prefix.size());
        // Of two mods with the same map folder only the one loaded later is seen: the player hears
        // of the other.
        for (const content::VfsFile& hidden : vfs.find_all(entry.name))
            if (hidden.layer != entry.layer && hidden.layer->id() != content::game_data_layer_id)
                VLM_LOG("mods", info, "map maps/{} of {} is not offered: {}, loaded later, has a map of that folder",
                        log::printable(map.folder), hidden.layer->label(), map.mod_label);
        const std::string prefix = key.substr(0, slash + 1);
        if (is_reserved_map_folder(map.folder)) {
            reject(scan, map, "folder names MAP01..MAP99 are reserved for the original maps; choose another name");
            continue;
        }
        std::optional<std::string> problem;
        // Goes through this one layer and not the whole vfs, so a map is never put together from
        // the files of two mods.
        for (const auto& name : layer.files()) {
            const std::string file_key = content::upper_key(name);
            // Files in subfolders are passed over; prefix ends with the slash, so "MAPS/ISLE/"
            // does not match "MAPS/ISLE2/".
            if (!file_key.starts_with(prefix) || file_key.find('/', prefix.size()) != std::string::npos) continue;
            // A file is judged by the size its layer lists before any of it is read, so that a mod
            // cannot make the start hold files it would never use.
            const std::string short_name = file_key.substr(prefix.size());
            // Empty when the layer cannot tell the size. Such a file is read, and its size is
            // checked on the bytes instead.
            const std::optional<std::uint64_t> size = content::listed_size(layer, name);
            const save::SaveFileInfo* map_file = map_file_named(short_name);
            if (short_name == map_json) {
                if (size && *size > max_map_json_bytes) {
                    problem = map_json_size_problem(*size);
                    break;
                }
            } else if (map_file) {
                if (size && *size != map_file->size) {
                    problem = map_file_size_problem(map_file->name, *size, map_file->size);
                    break;
                }
            } else if (originals == nullptr || (size && !originals->has_size(*size))) {
                // Only the map files are kept; another file matters only as a copy of an original.
                continue;
            }
            if (auto error = layer.read(name, bytes)) {
                problem = std::move(error);
                break;
            }
            // Handled before the comparison with the originals, so map.json is never hashed.
            if (short_name == map_json) {
                if ((problem = ModMapScan::check_map_json(bytes, map))) break;
                continue;
            }
            if (map_file && bytes.size() != map_file->size) {
                problem = map_file_size_problem(map_file->name, bytes.size(), map_file->size);
                break;
            }
            if (originals != nullptr)
                if (const OriginalFile* original = originals->find(bytes.size(), core::sha256_hex(bytes))) {
                    problem = fmt::format("{} is the original game's file {} ({}); a mod may only contain its own maps",
                                          log::printable(short_name), original->path, original->edition);
                    break;
                }
            // Copies the bytes, since the buffer is reused for the next file. An absent map file
            // raises no problem here, so files may hold fewer than map_file_count entries.
            if (map_file) map.files[short_name] = bytes;
        }
        if (problem) {
            reject(scan, map, std::move(*problem));
            continue;
        }
        VLM_LOG("mods", info, "{}: map maps/{} '{}' (scenario {}, {} files)", map.mod_label, map.folder,
                formats::game_text_to_utf8(map.name("en")), map.scenario, map.files.size());
        scan.maps.push_back(std::move(map));
    }
    return scan;
}

} // namespace vlm::mods
