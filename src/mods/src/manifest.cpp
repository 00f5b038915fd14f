/*
 * Reads a mod's mod.json into a manifest, or into a list of everything found wrong with it.
 * Loading a file bounds the bytes held, then parsing builds the JSON tree and a walker checks it
 * member by member. Each check writes accepted values into the manifest and appends a problem for
 * the rest, so one pass reports many mistakes. Checks across members run last, since they compare
 * values accepted earlier. The manifest is handed out only if the error list is empty, so the
 * checks may leave it half filled after a failure.
 */
#include <vlm/mods/manifest.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/mods/json.hpp>

#include "ascii.hpp"

namespace vlm::mods {
namespace {

using ascii::contains;
using ascii::is_digit;
using ascii::is_letter;
using ascii::is_lower;
using json::Kind;
using json::Value;

/// Bytes of a value shown in a problem.
constexpr std::size_t value_bytes = 80;

// The message in mod_id_problem spells out this number, so the two must change together.
constexpr std::size_t max_mod_id = 48;
// Also written out in the message for a bad setting id.
constexpr std::size_t max_setting_id = 32;
constexpr std::size_t max_name_chars = 48;
constexpr std::size_t max_long_text_chars = 2000;
// The author and license messages name their limits as fixed text, unlike the name and description
// messages, which are formatted from the constants.
constexpr std::size_t max_author_chars = 64;
constexpr std::size_t max_license_chars = 64;
constexpr std::size_t max_package_path = 200;
constexpr std::size_t max_settings = 64;

// clang-format off
constexpr std::array<std::string_view, 20> known_members = {
    "manifest", "id", "name", "description", "version", "authors", "license", "homepage", "game", "api",
    "editions", "dependencies", "conflicts", "load_after", "load_before", "contents", "settings",
    "recommends_options", "remake_only", "tags",
};
// Members that must always be present. "api" is not listed because it is required only when
// scripts are declared, which walk checks separately.
constexpr std::array<std::string_view, 7> required_members = {
    "manifest", "id", "name", "version", "authors", "license", "game",
};
constexpr std::array<std::string_view, 8> setting_members = {
    "id", "type", "default", "min", "max", "choices", "name", "description",
};
constexpr std::array<std::string_view, 4> required_setting_members = {"id", "type", "default", "name"};
// Names a mod cannot take as its id. Only an exact match is refused, so "core_extra" is still
// allowed.
constexpr std::array<std::string_view, 6> reserved_ids = {
    "velmora", "vanilla", "core", "game", "mods", content::game_data_layer_id,
};
// The message in Walker::tags lists these words again and has to be kept in step.
constexpr std::array<std::string_view, 8> known_tags = {
    "rules", "graphics", "sound", "texts", "maps", "scripts", "fixes", "cheats",
};
// clang-format on

namespace msg {
constexpr std::string_view missing = "required property is missing";
constexpr std::string_view not_bool = "is not true or false";
constexpr std::string_view not_range = "is not a version range (use \"*\", \"1.2.3\", \"^1.2.3\", \"~1.2.3\" or "
                                       "comparators like \">=1.2.0 <2.0.0\")";
constexpr std::string_view relations = "is not an object of mod ids and version ranges";
constexpr std::string_view itself = "refers to the mod itself";
// Holds a placeholder for the length limit, so it must pass through fmt::format before it is
// shown.
constexpr std::string_view package_path = "is not a package path (relative, at most {} characters of A-Z a-z 0-9 _ "
                                          ". / -, no \"..\")";
constexpr std::string_view only_int = "is only allowed for settings of type \"int\"";
} // namespace msg

/// Code points of UTF-8 text: every byte that is not a continuation byte.
std::size_t characters(std::string_view text) {
    // "é" takes two bytes but counts as one, so the text limits treat accented and plain letters
    // alike.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !ascii::is_continuation(c); }));
}

/// A lower-case letter first, then a-z, 0-9 and "_", within a byte count.
bool is_identifier(std::string_view text, std::size_t min, std::size_t max) {
    // The size is tested before the first character is read. With a minimum of at least 1, as the
    // callers pass, empty text never reaches front().
    if (text.size() < min || text.size() > max || !is_lower(text.front())) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

/// The place of a member in a message: its name may hold any bytes the file has.
std::string member_path(std::string_view parent, std::string_view name) {
    // The name is escaped as a JSON Pointer step first, so a slash inside it cannot look like
    // another level, and then made fit for printing. The member "a/b" under "/contents" gives
    // "/contents/a~1b".
    return fmt::format("{}/{}", parent, log::printable(json::pointer_token(name), 1024));
}

std::string index_path(std::string_view parent, std::size_t index) {
    return fmt::format("{}/{}", parent, index);
}

std::string shown(const Value& value) {
    return json::brief(value, value_bytes);
}

/// A member name shown where a value would be: as a JSON string.
std::string shown_name(std::string_view name) {
    // Wraps the name in a string value so that it gets the same quoting and the same length cut as
    // any other value in a message.
    Value text;
    text.kind = Kind::string;
    text.text = std::string(name);
    return shown(text);
}

// Returns the reason an id is refused, or nothing when it is accepted. The texts are literals, so
// the returned view stays valid.
std::optional<std::string_view> mod_id_problem(std::string_view id) {
    if (!is_identifier(id, 2, max_mod_id))
        return "is not a valid mod id (2 to 48 characters: a-z, 0-9 and _, starting with a letter)";
    if (contains(reserved_ids, id)) return "is a reserved name and cannot be a mod id";
    return std::nullopt;
}

// Accepts "any" or words of a-z and 0-9 joined by single dashes: "gold-2" passes, while "-gold",
// "gold-" and "gold--2" fail.
bool is_edition_id(std::string_view text) {
    if (text == "any") return true;
    if (text.empty() || text.front() == '-' || text.back() == '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            // The last character is known not to be a dash, so there is always a next one to look
            // at.
            if (text[i + 1] == '-') return false;
        } else if (!is_lower(c) && !is_digit(c)) {
            return false;
        }
    }
    return true;
}

// Splits at the first dot only. The part after it may hold more dots, so "fix.a.b" passes, while
// "fix." and "other.a" do not.
bool is_option_name(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot + 1 == text.size()) return false;
    const std::string_view word = text.substr(0, dot);
    if (word != "tweak" && word != "fix") return false;
    const std::string_view rest = text.substr(dot + 1);
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return is_lower(c) || is_digit(c) || c == '_' || c == '.'; });
}

// Checks the spelling of the path only, not whether the package has such a file. The first
// character rule keeps out absolute paths and names that begin with a dot or a dash, and the
// character set keeps out backslashes, colons and spaces.
bool is_manifest_package_path(std::string_view text) {
    if (text.empty() || text.size() > max_package_path) return false;
    const char first = text.front();
    if (!is_letter(first) && !is_digit(first) && first != '_') return false;
    for (const char c : text)
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-' && c != '.' && c != '/') return false;
    // Compares whole segments, so "a/../b" and "a/.." are refused but "a..b" is a plain name. For
    // the last segment find returns npos, and substr clamps the resulting length to the end of the
    // text.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (text.substr(start, slash - start) == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A check of form, not a full URL parse: a lower-case http or https scheme, something other than a
// slash after it, and no space or control whitespace (tab to carriage return) anywhere.
bool is_http_url(std::string_view text) {
    std::string_view rest;
    if (text.starts_with("http://"))
        rest = text.substr(7);
    else if (text.starts_with("https://"))
        rest = text.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/') return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); });
}

/// The schema walk over one manifest document.
class Walker {
public:
    // Keeps a reference, so the manifest must outlive the walker.
    explicit Walker(ModManifest& manifest) : m_(manifest) {}

    // Problems in the order they were found. Several checks compare its size before and after a
    // step to learn whether that step reported anything, so entries must only ever be appended.
    std::vector<ManifestError> errors;

    // Runs in a fixed sequence: unknown members, missing members, one check per known member, then
    // the rules that span members. Use a walker for one document, since the manifest and the index
    // lists are filled by appending.
    void walk(const Value& root) {
        if (root.kind != Kind::object) {
            add("", root, "is not an object (a mod.json holds one JSON object)");
            return;
        }
        // Custom "x-" members are passed over without a look at their values. This exception holds
        // at the top level only; nested objects accept just their known members.
        for (const auto& [name, value] : root.members)
            if (!name.starts_with("x-") && !contains(known_members, name))
                add(member_path("", name), value,
                    "is an unknown property (custom keys must start with \"x-\"; check the spelling)");
        // Only absence is reported here. A member that is present with a bad value is left to its
        // own check, so it gets one message and not two.
        for (const auto name : required_members)
            if (!root.find(name)) add_bare(member_path("", name), msg::missing);

        using Check = void (Walker::*)(const std::string&, const Value&);
        // Pairs a member name with its check. Walking this table makes the checks follow its
        // order, whatever order the document uses.
        struct Member {
            std::string_view name;
            Check check;
        };
        // clang-format off
        const Member order[] = {
            {"manifest", &Walker::format},         {"id", &Walker::mod_id},
            {"name", &Walker::name},               {"description", &Walker::description},
            {"version", &Walker::version},         {"authors", &Walker::authors},
            {"license", &Walker::license},         {"homepage", &Walker::homepage},
            {"game", &Walker::game},               {"api", &Walker::api},
            {"editions", &Walker::editions},       {"dependencies", &Walker::dependencies},
            {"conflicts", &Walker::conflicts},     {"load_after", &Walker::load_after},
            {"load_before", &Walker::load_before}, {"contents", &Walker::contents},
            {"settings", &Walker::settings},       {"recommends_options", &Walker::recommends_options},
            {"remake_only", &Walker::remake_only}, {"tags", &Walker::tags},
        };
        // clang-format on
        static_assert(std::size(order) == known_members.size(), "one check per known member");
        // The member name is known to be a plain word here, but the path is built in the same way
        // as all others, so "id" becomes "/id".
        for (const auto& member : order)
            if (const Value* value = root.find(member.name))
                (this->*member.check)(member_path("", member.name), *value);

        // The scripts field is set whenever contents.scripts is an object, even an empty one or
        // one with bad entries. If "api" is present but malformed, its own check has already
        // reported it.
        if (m_.contents.scripts && !root.find("api"))
            add_bare("/api", "required property is missing (needed because contents.scripts is set)");
        // The id stays empty when it is missing or was refused, and then there is nothing to
        // compare the other lists with.
        if (!m_.id.empty()) cross_checks();
    }

private:
    // Records a problem together with the offending value, cut to value_bytes.
    void add(std::string path, const Value& value, std::string_view message) {
        errors.push_back({std::move(path), shown(value), std::string(message)});
    }
    // For problems with a member's name rather than its value, such as a bad mod id used as a key.
    void add_named(std::string path, std::string_view name, std::string_view message) {
        errors.push_back({std::move(path), shown_name(name), std::string(message)});
    }
    // For problems that have no value to show, such as a missing member. to_string then leaves the
    // value out.
    void add_bare(std::string path, std::string_view message) {
        errors.push_back({std::move(path), {}, std::string(message)});
    }

    /// A string of 1 to `max` characters, described as `what` in the messages.
    std::optional<std::string> short_text(const std::string& path, const Value& value, std::string_view what,
                                          std::size_t max) {
        if (value.kind != Kind::string) {
            add(path, value, fmt::format("is not {}", what));
            return std::nullopt;
        }
        // The limit applies to characters while the JSON text is held in bytes, so the count is
        // taken from the UTF-8 text and also given in the message.
        const std::size_t count = characters(value.text);
        if (count < 1 || count > max) {
            add(path, value, fmt::format("is not {} (has {} characters)", what, count));
            return std::nullopt;
        }
        return value.text;
    }

    // Accepts either one plain text or an object of texts per language. The plain form is stored
    // as a single entry with an empty language, which ModManifest::text_for tries after the wanted
    // language and English.
    std::optional<LocalizedText> localized(const std::string& path, const Value& value, std::size_t max) {
        const std::string what = fmt::format("a text of 1 to {} characters", max);
        if (value.kind == Kind::string) {
            auto text = short_text(path, value, what, max);
            if (!text) return std::nullopt;
            return LocalizedText{{{}, std::move(*text)}};
        }
        if (value.kind != Kind::object) {
            add(path, value, "is not a text or an object of texts per language");
            return std::nullopt;
        }
        if (value.members.empty()) {
            add(path, value, "has no language (give at least one text, e.g. {\"en\": \"...\"})");
            return std::nullopt;
        }
        LocalizedText texts;
        // The loop goes on after a bad entry so that each language is reported, but one bad entry
        // is enough for the whole text to be refused.
        bool ok = true;
        for (const auto& [language, text] : value.members) {
            const std::string at = member_path(path, language);
            const bool code = language.size() == 2 && is_lower(language[0]) && is_lower(language[1]);
            if (!code)
                add_named(at, language, "is not a language code (two lower-case letters such as \"de\" or \"en\")");
            // The text is checked even if its language code was bad, so both mistakes appear at
            // once.
            auto accepted = short_text(at, text, what, max);
            if (code && accepted)
                texts.push_back({language, std::move(*accepted)});
            else
                ok = false;
        }
        if (!ok) return std::nullopt;
        return texts;
    }

    // A value that is not a string never reaches the version parser; it leaves the result empty
    // and gets the same message as a malformed range.
    std::optional<VersionRange> range(const std::string& path, const Value& value) {
        std::optional<VersionRange> parsed;
        if (value.kind == Kind::string) parsed = parse_version_range(value.text);
        if (!parsed) add(path, value, msg::not_range);
        return parsed;
    }

    /// The mod id check of a value; the id when it passed.
    std::optional<std::string> mod_id_value(const std::string& path, const Value& value) {
        if (value.kind != Kind::string) {
            add(path, value, "is not a mod id (a string)");
            return std::nullopt;
        }
        if (const auto problem = mod_id_problem(value.text)) {
            add(path, value, *problem);
            return std::nullopt;
        }
        return value.text;
    }

    std::optional<std::string> package_path(const std::string& path, const Value& value) {
        if (value.kind == Kind::string && is_manifest_package_path(value.text)) return value.text;
        add(path, value, fmt::format(msg::package_path, max_package_path));
        return std::nullopt;
    }

    // Adds the good paths to the list even if others fail. An empty list is accepted.
    void package_paths(const std::string& path, const Value& value, std::vector<std::string>& out) {
        if (value.kind != Kind::array) {
            add(path, value, "is not a list of package paths");
            return;
        }
        for (std::size_t i = 0; i < value.items.size(); ++i)
            if (auto accepted = package_path(index_path(path, i), value.items[i])) out.push_back(std::move(*accepted));
    }

    /// An array whose string elements pass `valid`; the rest are reported with `element_message`.
    template <typename Valid>
    void string_list(const std::string& path, const Value& value, std::string_view list_message,
                     std::string_view element_message, Valid valid, std::vector<std::string>& out) {
        if (value.kind != Kind::array) {
            add(path, value, list_message);
            return;
        }
        // Elements are gathered apart and then replace the target as a whole. Duplicates are not
        // looked for here, and an empty list passes.
        std::vector<std::string> accepted;
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            const Value& item = value.items[i];
            if (item.kind == Kind::string && valid(item.text))
                accepted.push_back(item.text);
            else
                add(index_path(path, i), item, element_message);
        }
        out = std::move(accepted);
    }

    // Compares as a double, so 1, 1.0 and 1e0 all pass. 2 is reported as a newer format, while 0
    // and the string "1" get the general message. For other kinds n holds no meaning, which is why
    // each test asks for a number first.
    void format(const std::string& path, const Value& value) {
        const bool number = value.kind == Kind::integer || value.kind == Kind::real;
        const double n = value.kind == Kind::integer ? static_cast<double>(value.integer) : value.real;
        if (number && n == 1) return;
        if (number && n > 1)
            add(path, value, "is a newer manifest format; this Velmora reads format 1 (needs a newer Velmora)");
        else
            add(path, value, "must be the number 1 (manifest format version)");
    }

    // Leaves the manifest's id empty when the check fails; walk uses that to skip the cross
    // checks.
    void mod_id(const std::string& path, const Value& value) {
        if (auto id = mod_id_value(path, value)) m_.id = std::move(*id);
    }

    void name(const std::string& path, const Value& value) {
        if (auto text = localized(path, value, max_name_chars)) m_.name = std::move(*text);
    }

    void description(const std::string& path, const Value& value) {
        if (auto text = localized(path, value, max_long_text_chars)) m_.description = std::move(*text);
    }

    // The parsed form is stored, not the text, so later users need not parse the version again.
    void version(const std::string& path, const Value& value) {
        if (value.kind != Kind::string) return add(path, value, "is not a version string");
        if (auto v = parse_version(value.text))
            m_.version = std::move(*v);
        else
            add(path, value, "is not a semantic version (MAJOR.MINOR.PATCH with an optional -prerelease, e.g. 1.2.0)");
    }

    // An empty list gets its own message, since the member is there but names nobody. Otherwise
    // each name is checked separately and reported under its index.
    void authors(const std::string& path, const Value& value) {
        if (value.kind != Kind::array) return add(path, value, "is not a list of author names");
        if (value.items.empty()) return add(path, value, "has no author (at least one is required)");
        for (std::size_t i = 0; i < value.items.size(); ++i)
            if (auto author = short_text(index_path(path, i), value.items[i], "an author name of 1 to 64 characters",
                                         max_author_chars))
                m_.authors.push_back(std::move(*author));
    }

    void license(const std::string& path, const Value& value) {
        if (auto text = short_text(path, value, "a license identifier of 1 to 64 characters", max_license_chars))
            m_.license = std::move(*text);
    }

    void homepage(const std::string& path, const Value& value) {
        if (value.kind != Kind::string) return add(path, value, "is not a string");
        if (is_http_url(value.text))
            m_.homepage = value.text;
        else
            add(path, value, "is not an http(s) URL");
    }

    void game(const std::string& path, const Value& value) {
        if (auto r = range(path, value)) m_.game = std::move(*r);
    }

    // Only the form of the version is checked here; whether "api" is needed at all depends on
    // contents.scripts and is decided in walk.
    void api(const std::string& path, const Value& value) {
        std::optional<ApiVersion> parsed;
        if (value.kind == Kind::string) parsed = parse_api_version(value.text);
        if (parsed)
            m_.api = parsed;
        else
            add(path, value, "is not an API version (\"MAJOR.REVISION\", e.g. \"1.0\")");
    }

    void editions(const std::string& path, const Value& value) {
        string_list(path, value, "is not a list of edition ids",
                    "is not an edition id (\"any\" or lower-case words joined by \"-\")", is_edition_id, m_.editions);
    }

    /// The members of "dependencies" or "conflicts"; `dependency` tells which.
    void relations(const std::string& path, const Value& value, bool dependency) {
        if (value.kind != Kind::object) return add(path, value, msg::relations);
        for (const auto& [id, entry] : value.members) {
            const std::string at = member_path(path, id);
            // The error count at the start of an entry shows later whether any part of it was
            // refused, without a flag for each check below.
            const std::size_t before = errors.size();
            if (const auto problem = mod_id_problem(id)) add_named(at, id, *problem);
            std::optional<VersionRange> accepted;
            bool optional = false;
            // A conflict is always a plain range, so range also reports any other kind of value
            // there. A dependency may instead be an object, as in {"version": "^1.2.0",
            // "optional": true}; written as a string it is required.
            if (entry.kind == Kind::string || !dependency) {
                accepted = range(at, entry);
            } else if (entry.kind == Kind::object) {
                for (const auto& [name, member] : entry.members)
                    if (name != "version" && name != "optional")
                        add(member_path(at, name), member,
                            "is an unknown property (only \"version\" and \"optional\")");
                // The object form must name a version. Without it the range stays empty and the
                // entry is dropped below.
                if (const Value* version = entry.find("version"))
                    accepted = range(at + "/version", *version);
                else
                    add_bare(at + "/version", msg::missing);
                if (const Value* flag = entry.find("optional")) {
                    if (flag->kind == Kind::boolean)
                        optional = flag->boolean;
                    else
                        add(at + "/optional", *flag, msg::not_bool);
                }
            } else {
                add(at, entry, "is not a version range or an object {\"version\": ..., \"optional\": ...}");
            }
            // An entry is stored only if its id, its range and all its members were accepted. The
            // checks that compare relations later therefore see complete entries.
            if (errors.size() != before || !accepted) continue;
            if (dependency)
                m_.dependencies.push_back({id, std::move(*accepted), optional});
            else
                m_.conflicts.push_back({id, std::move(*accepted)});
        }
    }

    void dependencies(const std::string& path, const Value& value) { relations(path, value, true); }
    void conflicts(const std::string& path, const Value& value) { relations(path, value, false); }

    /// "load_after" or "load_before"; the document index of each accepted id is kept for the
    /// cross checks.
    void id_list(const std::string& path, const Value& value, std::vector<std::string>& out,
                 std::vector<std::size_t>& indices) {
        if (value.kind != Kind::array) return add(path, value, "is not a list of mod ids");
        // Ids already taken from this list, so a repeat is reported at its own index and stored
        // once.
        std::set<std::string> seen;
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            const std::string at = index_path(path, i);
            auto id = mod_id_value(at, value.items[i]);
            if (!id) continue;
            if (!seen.insert(*id).second) {
                add(at, value.items[i], "is listed twice");
                continue;
            }
            // The two lists grow together: indices[k] is the place in the document of out[k]. For
            // ["aa", "aa", "bb"] the ids are aa and bb with the indices 0 and 2, so a later
            // message about bb points to entry 2 rather than 1.
            out.push_back(std::move(*id));
            indices.push_back(i);
        }
    }

    void load_after(const std::string& path, const Value& value) {
        id_list(path, value, m_.load_after, after_indices_);
    }
    void load_before(const std::string& path, const Value& value) {
        id_list(path, value, m_.load_before, before_indices_);
    }

    // Every member is optional and an empty object passes. Rules and maps are lists of paths,
    // while texts and assets name one path each.
    void contents(const std::string& path, const Value& value) {
        if (value.kind != Kind::object) return add(path, value, "is not an object");
        for (const auto& [name, member] : value.members) {
            const std::string at = member_path(path, name);
            if (name == "rules") {
                package_paths(at, member, m_.contents.rules);
            } else if (name == "maps") {
                package_paths(at, member, m_.contents.maps);
            } else if (name == "texts" || name == "assets") {
                // One branch serves both members, and the name picks the field to fill.
                if (auto accepted = package_path(at, member))
                    (name == "texts" ? m_.contents.texts : m_.contents.assets) = std::move(*accepted);
            } else if (name == "scripts") {
                scripts(at, member);
            } else {
                add(at, member, "is an unknown property (rules, texts, assets, maps, scripts)");
            }
        }
    }

    void scripts(const std::string& path, const Value& value) {
        if (value.kind != Kind::object) return add(path, value, "is not an object with \"sim\" and/or \"ui\"");
        // Built apart and stored at the end even if nothing was accepted. The mere presence of the
        // object is what makes "api" required.
        ModScripts scripts;
        for (const auto& [name, member] : value.members) {
            const std::string at = member_path(path, name);
            if (name == "sim" || name == "ui") {
                if (auto accepted = package_path(at, member)) (name == "sim" ? scripts.sim : scripts.ui) = *accepted;
            } else {
                add(at, member, "is an unknown property (only \"sim\" and \"ui\")");
            }
        }
        m_.contents.scripts = std::move(scripts);
    }

    // Too many settings give one problem for the list, and the entries are still checked one by
    // one so their own mistakes show up too.
    void settings(const std::string& path, const Value& value) {
        if (value.kind != Kind::array) return add(path, value, "is not a list of settings");
        if (value.items.size() > max_settings)
            add(path, value, fmt::format("has {} entries (at most {})", value.items.size(), max_settings));
        std::set<std::string> ids;
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            const std::string at = index_path(path, i);
            const std::size_t before = errors.size();
            auto s = setting(at, value.items[i]);
            // setting returns a partly filled object after most mistakes, so a result alone does
            // not mean success. The unchanged error count does.
            if (!s || errors.size() != before) continue;
            // Ids are compared only among settings that passed, so a broken setting does not also
            // cause a duplicate message. A repeat is reported at the later entry and the first one
            // is kept.
            if (!ids.insert(s->id).second) {
                // The id member must exist at this point: its absence would have raised the error
                // count and skipped the entry above.
                add(at + "/id", *value.items[i].find("id"), "is used by another setting of this mod");
                continue;
            }
            m_.settings.push_back(std::move(*s));
        }
    }

    // An absent member is no problem and gives no value. Whole reals are taken as integers, so 3.0
    // gives 3, while 3.5 is reported.
    std::optional<std::int64_t> integer_member(const std::string& path, const Value* value) {
        if (!value) return std::nullopt;
        if (json::is_integer(*value)) return json::as_int(*value);
        add(path, *value, "is not an integer");
        return std::nullopt;
    }

    // Checks one entry of "settings". Only a value that is not an object returns nothing; after
    // any other mistake the checks go on and the setting comes back incomplete. The caller must
    // compare the error count before it uses the result.
    std::optional<ModSetting> setting(const std::string& path, const Value& value) {
        if (value.kind != Kind::object) {
            add(path, value, "is not a setting object");
            return std::nullopt;
        }
        for (const auto& [name, member] : value.members)
            if (!contains(setting_members, name))
                add(member_path(path, name), member, "is an unknown property of a setting");
        for (const auto name : required_setting_members)
            if (!value.find(name)) add_bare(member_path(path, name), msg::missing);

        ModSetting s;
        if (const Value* id = value.find("id")) {
            if (id->kind == Kind::string && is_identifier(id->text, 1, max_setting_id))
                s.id = id->text;
            else
                add(path + "/id", *id,
                    "is not a setting id (1 to 32 characters: a-z, 0-9 and _, starting with a letter)");
        }
        // Stays empty when the type is missing or unknown. The rules that depend on the type are
        // then skipped, since they would only add misleading messages.
        std::optional<SettingType> type;
        if (const Value* t = value.find("type")) {
            if (t->kind == Kind::string && t->text == "bool")
                type = SettingType::boolean;
            else if (t->kind == Kind::string && t->text == "int")
                type = SettingType::integer;
            else if (t->kind == Kind::string && t->text == "choice")
                type = SettingType::choice;
            else
                add(path + "/type", *t, "is not a setting type (bool, int or choice)");
        }
        const Value* fallback = value.find("default");
        // First only the broad kind of the default is tested, as the type may be unknown. Whether
        // it suits the type is left to type_rules.
        bool default_ok = false;
        if (fallback) {
            default_ok =
                fallback->kind == Kind::boolean || fallback->kind == Kind::string || json::is_integer(*fallback);
            if (!default_ok) add(path + "/default", *fallback, "is not a boolean, an integer or a string");
        }
        // The raw pointers are kept beside the parsed bounds: a pointer tells whether the member
        // was written at all, the parsed value whether it was a good integer.
        const Value* min = value.find("min");
        const Value* max = value.find("max");
        s.min = integer_member(path + "/min", min);
        s.max = integer_member(path + "/max", max);
        const Value* choices = value.find("choices");
        if (choices) {
            if (choices->kind != Kind::array) {
                add(path + "/choices", *choices, "is not a list of choices");
            } else {
                // A list that is too short is reported, but its strings are still collected so
                // that the default can be compared with them.
                if (choices->items.size() < 2) add(path + "/choices", *choices, "has fewer than 2 choices");
                for (std::size_t i = 0; i < choices->items.size(); ++i) {
                    if (choices->items[i].kind == Kind::string)
                        s.choices.push_back(choices->items[i].text);
                    else
                        add(index_path(path + "/choices", i), choices->items[i], "is not a string");
                }
            }
        }
        // Setting names use the long text limit of 2000 characters, not the 48 of a mod's name.
        if (const Value* name = value.find("name"))
            if (auto text = localized(path + "/name", *name, max_long_text_chars)) s.name = std::move(*text);
        if (const Value* description = value.find("description"))
            if (auto text = localized(path + "/description", *description, max_long_text_chars))
                s.description = std::move(*text);

        // Comes last because it needs the bounds and choices read above. default_ok also
        // guarantees that the default exists before it is dereferenced.
        if (type && default_ok) {
            s.type = *type;
            type_rules(path, s, *fallback, min, max, choices);
        }
        return s;
    }

    // Applies the rules that tie the default, bounds and choices to the setting's type. min, max
    // and choices are null when the setting does not have them; the type must already be stored in
    // the setting.
    void type_rules(const std::string& path, ModSetting& s, const Value& fallback, const Value* min, const Value* max,
                    const Value* choices) {
        const std::string at = path + "/default";
        switch (s.type) {
        case SettingType::boolean:
            if (fallback.kind == Kind::boolean)
                s.default_bool = fallback.boolean;
            else
                add(at, fallback, "is not true or false (the setting type is \"bool\")");
            break;
        case SettingType::integer:
            if (!json::is_integer(fallback)) {
                add(at, fallback, "is not an integer (the setting type is \"int\")");
            } else {
                s.default_int = json::as_int(fallback);
                // Both bounds are inclusive and each may be missing: with min 0 and max 10 a
                // default of 10 passes and 11 is reported. A bound that was itself malformed is
                // empty here and does not count.
                if ((s.min && s.default_int < *s.min) || (s.max && s.default_int > *s.max))
                    add(at, fallback, "is outside the min/max range of the setting");
            }
            // A parsed bound exists only if its member does, so the pointer can be dereferenced.
            // Equal bounds are accepted.
            if (s.min && s.max && *s.max < *s.min) add(path + "/min", *min, "is larger than \"max\"");
            break;
        case SettingType::choice:
            // Without the member there is nothing to compare the default with, so only its absence
            // is reported.
            if (!choices) {
                add_bare(path + "/choices", "required property is missing (the setting type is \"choice\")");
                break;
            }
            if (fallback.kind != Kind::string) {
                add(at, fallback, "is not a string (the setting type is \"choice\")");
            } else {
                s.default_choice = fallback.text;
                // The search covers only the choices that were strings. The comparison is exact,
                // including upper and lower case.
                if (std::find(s.choices.begin(), s.choices.end(), s.default_choice) == s.choices.end())
                    add(at, fallback, "is not one of the choices");
            }
            // A set drops repeats, so a smaller size reveals them: "a", "b", "a" gives 2 against
            // 3. The check gives one message for the list, whatever the number of repeats.
            if (std::set<std::string>(s.choices.begin(), s.choices.end()).size() != s.choices.size())
                add(path + "/choices", *choices, "lists a choice twice");
            break;
        }
        // Tests whether the members were written, not whether they were valid, so "min" on a bool
        // setting is reported even if its value is a good integer.
        if (s.type != SettingType::integer) {
            if (min) add(path + "/min", *min, msg::only_int);
            if (max) add(path + "/max", *max, msg::only_int);
        }
        if (s.type != SettingType::choice && choices)
            add(path + "/choices", *choices, "is only allowed for settings of type \"choice\"");
    }

    // The names are checked for their form only; nothing here looks up whether such an option
    // exists.
    void recommends_options(const std::string& path, const Value& value) {
        string_list(path, value, "is not a list of option names",
                    "is not an option name (\"tweak.<name>\" or \"fix.<name>\")", is_option_name,
                    m_.recommends_options);
    }

    void remake_only(const std::string& path, const Value& value) {
        if (value.kind == Kind::boolean)
            m_.remake_only = value.boolean;
        else
            add(path, value, msg::not_bool);
    }

    void tags(const std::string& path, const Value& value) {
        string_list(
            path, value, "is not a list of tags",
            "is not a known tag (rules, graphics, sound, texts, maps, scripts, fixes, cheats)",
            [](std::string_view tag) { return contains(known_tags, tag); }, m_.tags);
    }

    // Compares the mod's own id and its relations with each other. It sees only entries that
    // passed their own checks, and needs a non-empty id.
    void cross_checks() {
        for (const auto& d : m_.dependencies)
            if (d.id == m_.id) add_named(member_path("/dependencies", d.id), d.id, msg::itself);
        for (const auto& c : m_.conflicts)
            if (c.id == m_.id) add_named(member_path("/conflicts", c.id), c.id, msg::itself);
        // The index comes from the parallel list, not from the position in the accepted ids, so
        // that the message points at the right entry in the document.
        const auto own_entries = [&](std::string_view list, const std::vector<std::string>& ids,
                                     const std::vector<std::size_t>& indices) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == m_.id) add_named(index_path(list, indices[i]), ids[i], msg::itself);
        };
        own_entries("/load_after", m_.load_after, after_indices_);
        own_entries("/load_before", m_.load_before, before_indices_);
        // A mod cannot both require and exclude the same other mod, whatever the two version
        // ranges are. An optional dependency may stand beside a conflict.
        for (const auto& c : m_.conflicts) {
            const bool required = std::any_of(m_.dependencies.begin(), m_.dependencies.end(),
                                              [&](const Dependency& d) { return d.id == c.id && !d.optional; });
            if (required) add_named(member_path("/conflicts", c.id), c.id, "is also a required dependency");
        }
    }

    ModManifest& m_;
    // Document positions of the accepted ids in "load_after" and "load_before", one for each
    // stored id and in the same order.
    std::vector<std::size_t> after_indices_;
    std::vector<std::size_t> before_indices_;
};

// Puts the size where the offending value would go, so the message reads "(document): 70000 bytes
// is larger than ..." for a file of that size when it is over the limit.
ManifestResult too_large(std::uint64_t size) {
    ManifestResult result;
    result.errors.push_back(
        {"", fmt::format("{} bytes", size), fmt::format("is larger than the limit of {} bytes", max_manifest_bytes)});
    return result;
}

} // namespace

std::string ManifestError::to_string() const {
    // An empty path means the whole document. A problem at "/remake_only" with the value 1 reads
    // "/remake_only: 1 is not true or false".
    const std::string_view where = path.empty() ? std::string_view("(document)") : std::string_view(path);
    if (value.empty()) return fmt::format("{}: {}", where, message);
    return fmt::format("{}: {} {}", where, value, message);
}

// Tries the wanted language, then English, then the entry without a language, and at last takes
// the first one. With only "de" and "fr" stored, in that order, a request for "it" gives the "de"
// text. The result is a view into the given texts and empty only if there are none or the chosen
// text is empty.
std::string_view ModManifest::text_for(const LocalizedText& texts, std::string_view language) {
    for (const std::string_view wanted : {language, std::string_view("en"), std::string_view()})
        for (const auto& entry : texts)
            if (entry.language == wanted) return entry.text;
    if (texts.empty()) return {};
    return texts.front().text;
}

// Rules, maps and a sim script count. A mod with only texts, assets or a ui script does not change
// the game in this sense.
bool ModManifest::changes_game() const {
    return !contents.rules.empty() || !contents.maps.empty() || (contents.scripts && !contents.scripts->sim.empty());
}

bool ModManifest::has_ui_script() const {
    return contents.scripts && !contents.scripts->ui.empty();
}

ManifestResult parse_manifest(std::string_view text) {
    VLM_LOG_SCOPE("parse_manifest", "bytes={}", text.size());
    // The size is tested before any parsing, so an oversized text costs nothing more. A text of
    // exactly the limit is still accepted.
    if (text.size() > max_manifest_bytes) return too_large(text.size());
    // Drops a UTF-8 byte order mark, which the JSON reader would refuse as an unexpected byte.
    // Columns in error messages are then counted from the text behind it.
    if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ManifestResult result;
    auto parsed = json::parse(text);
    if (!parsed.value) {
        // A syntax error ends the work here, with one problem whose message already holds the line
        // and column. There is no path, since no tree exists to point into.
        result.errors.push_back({"", "", "invalid JSON, " + parsed.error});
        return result;
    }
    ModManifest manifest;
    Walker walker(manifest);
    walker.walk(*parsed.value);
    // The errors leave the walker before the manifest is judged. A single problem withholds the
    // manifest, so a caller that gets one can rely on all checks having passed.
    result.errors = std::move(walker.errors);
    if (result.errors.empty()) result.manifest = std::move(manifest);
    return result;
}

ManifestResult load_manifest_file(const std::filesystem::path& given) {
    std::error_code ec;
    // A folder stands for the mod.json inside it. The error code keeps the test from throwing; if
    // it fails, the path is taken as a file and the open below decides.
    const std::filesystem::path path = std::filesystem::is_directory(given, ec) ? given / "mod.json" : given;
    const std::string shown_path = log::path_text(path);
    VLM_LOG_SCOPE("load_manifest_file", "file={}", shown_path);
    ManifestResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.errors.push_back({"", "", "cannot open the manifest file"});
    } else {
        // A hostile file may be huge: no more than one byte past the limit is ever held.
        std::string text(max_manifest_bytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A read that meets the end of the file early is the normal case, so the number of bytes
        // received is used and not the state of the stream. Only a file above the limit can fill
        // the whole buffer.
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_manifest_bytes) {
            // Any error state is cleared first because it would stop the seek. The seek finds the
            // real file size for the message without reading the rest.
            in.clear();
            in.seekg(0, std::ios::end);
            const auto end = in.tellg();
            // tellg gives -1 when it fails; the message then falls back to the number of bytes
            // read.
            result = too_large(end > 0 ? static_cast<std::uint64_t>(end) : text.size());
        } else {
            result = parse_manifest(text);
        }
    }
    // Problems from every branch above are logged here in one place. The text is made printable
    // first, since it may quote bytes from the file.
    for (const auto& error : result.errors)
        VLM_LOG("mods", warn, "{}: {}", shown_path, log::printable(error.to_string(), 4096));
    if (result.manifest)
        VLM_LOG("mods", debug, "{}: manifest of '{}' {} is valid", shown_path, result.manifest->id,
                log::printable(result.manifest->version.to_string(), 4096));
    return result;
}

} // namespace vlm::mods
