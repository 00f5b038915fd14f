/*
 * Turns the text of VELMORA.JSON into a Sidecar and back, and answers questions about the result.
 * Text over the value limit or a top level that is not an object throws, while a bad mod record,
 * event or option is dropped and reported through Notes. Members the reader does not know travel
 * in `extra`, and to_json writes them after the document's own. The rule options stay in the
 * Sidecar as raw Json until options_from_json interprets them. The last functions look for map
 * members in `extra`, compare the saved mods with the installed ones and read the raw bytes under
 * a size limit.
 */
#include <vlm/save/sidecar.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/file_read.hpp>

#include "sidecar_notes.hpp"

namespace vlm::save {

// Shared with the readers of the other sidecar members.

std::string entry_text(const Json& value) {
    // The compact dump is cut for quoting inside a note, so a huge record from the file cannot
    // flood the log or the problem list.
    return log::printable(value.dump(false), 200);
}

// A null pointer and a value of another type both give the shared empty string, so the result of
// find() can be passed in unchecked. The empty string is static because the function returns a
// reference.
const std::string& string_or_empty(const Json* value) {
    static const std::string empty;
    return value && value->is_string() ? value->text() : empty;
}

// Counts one past the limit and then stays there. With a limit of 3, the first three texts pass,
// the fourth is replaced by the closing line, and later ones return at once. The list thus holds
// at most max_notes + 1 entries. The log gets the printable form, the list the text as it was
// given.
void Notes::operator()(std::string text) {
    if (count_ > max_notes) return;
    if (count_++ == max_notes) text = fmt::format("more than {} problems; the rest is not listed", max_notes);
    VLM_LOG("save", warn, "{}{}", prefix_, log::printable(text, 1024));
    if (problems_) problems_->push_back(std::move(text));
}

namespace {

constexpr std::string_view note_prefix = "VELMORA.JSON: ";
constexpr std::string_view options_prefix = "VELMORA.JSON options: ";
// Both limits come from the emit side of the hooks, so a change there applies to events read from
// a save as well.
constexpr std::size_t max_event_name = sim::hooks::max_emit_name;
constexpr std::uint32_t max_event_depth = sim::hooks::max_emit_depth;

// The top-level members the sidecar reads itself; every other one is kept in `extra`.
constexpr std::array<std::string_view, 9> own_keys = {
    "format", "version", "release", "vanilla", "options", "rules_hash", "mods", "remake_only", "pending_events"};
// The members of a mod record the reader knows; the others go to the record's `extra`.
constexpr std::array<std::string_view, 10> mod_keys = {"id",       "version", "package", "api",       "remake_only",
                                                       "settings", "storage", "rng",     "suspended", "errors"};

// Keys written by releases before the options had their groups.
struct RenamedOption {
    std::string_view old_key, key;
};
// Applied by options_from_json while it reads. Sidecar::options keeps the old names, and to_json
// writes them back as they stood.
constexpr RenamedOption renamed_options[] = {
    {"bank_always_open", "tweak.bank_always_open"},
    {"no_tax", "tweak.no_tax"},
};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The document's members that the sidecar does not read itself, in file order; a repeated key keeps
// its first place and its last value. The members are moved, not copied: the map layers' members
// are megabytes of strings.
void take_extra_members(Json document, Json& extra, Notes& note) {
    // This first pass only decides between the two ways below. It looks for a repeated unknown key
    // or too many of them, and stops at the first sign of either.
    const std::vector<std::string>& keys = document.keys();
    std::size_t unknown = 0;
    bool repeated = false;
    for (std::size_t i = 0; i < keys.size() && !repeated && unknown <= sidecar_max_extra; ++i) {
        if (is_one_of(keys[i], own_keys)) continue;
        ++unknown;
        repeated = std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), keys[i]) !=
                   keys.begin() + static_cast<std::ptrdiff_t>(i);
    }
    // The slower way copies value by value through set(), which merges repeated keys and lets the
    // limit be applied. It is needed only when the document cannot be handed over whole.
    if (repeated || unknown > sidecar_max_extra) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (is_one_of(keys[i], own_keys)) continue;
            if (extra.keys().size() == sidecar_max_extra) {
                note(fmt::format("more than {} unknown keys; the rest is dropped", sidecar_max_extra));
                break;
            }
            extra.set(keys[i], document.items()[i]);
        }
        return;
    }
    // Only unknown keys were checked for repeats, so an own key may still stand in the document
    // several times. Each one is erased until erase() finds no more; one left behind would make
    // to_json write that member from `extra` over the sidecar's own value.
    for (const std::string_view key : own_keys)
        while (document.erase(key)) {
        }
    // With nothing left over, `extra` becomes an empty object and not null, so that it can be
    // searched and extended like any other.
    extra = document.is_object() && !document.keys().empty() ? std::move(document) : Json::object();
}

// 1 to 16 hexadecimal digits of either case, nothing else.
std::optional<std::uint64_t> parse_rng_hex(std::string_view text) {
    // Sixteen digits are the most that 64 bits can hold. Shorter text is accepted and read as if
    // it had leading zeros.
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit fills four bits, so with at most 16 digits no bit is shifted out. \"1F\"
        // gives 1 first, then 16 | 15 = 31.
        value = value << 4 | digit;
    }
    return value;
}

// The counterpart of parse_rng_hex, padded to 16 lower-case digits: 31 becomes
// \"000000000000001f\".
std::string rng_hex(std::uint64_t value) {
    return fmt::format("{:016x}", value);
}

// Returns an empty optional in every case, so a caller can report and leave in one statement. The
// text is built only if the caller asked for it.
std::optional<SavedMod> refuse_mod(const Json& value, std::string_view reason, std::string* error) {
    if (error) *error = fmt::format("mod record {} {}; dropped", entry_text(value), reason);
    return std::nullopt;
}

// Takes the elements of a list member in order until `kept` holds `max` of them.
template <typename Kept, typename Take>
void read_list(const Json* list, const std::vector<Kept>& kept, std::size_t max, std::string_view what, Notes& note,
               Take take) {
    // A missing member and one that is not an array are both taken as an empty list, without a
    // note.
    if (!list || !list->is_array()) return;
    for (const Json& element : list->items()) {
        // `kept` is the vector that `take` fills, so refused and repeated elements do not count
        // towards the limit. With a limit of 2, the list A, A, B, C keeps A and B and makes the
        // note at C. A list that ends just as the limit is reached makes no note.
        if (kept.size() == max) {
            note(fmt::format("more than {} {}; the rest is dropped", max, what));
            return;
        }
        take(element);
    }
}

std::string_view kind_name(ModDifference::Kind kind) {
    switch (kind) {
    case ModDifference::Kind::missing:
        return "missing";
    case ModDifference::Kind::other_version:
        return "other version";
    case ModDifference::Kind::changed_files:
        return "changed files";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

} // namespace

// Only three things refuse a record: not being an object, having no id, and a malformed \"rng\".
// Other members of the wrong type fall back to a default, so the mod's remaining data survives.
std::optional<SavedMod> mod_record_from_json(const Json& value, std::string* error) {
    if (!value.is_object()) return refuse_mod(value, "is not an object", error);
    SavedMod mod;
    mod.id = string_or_empty(value.find("id"));
    if (mod.id.empty()) return refuse_mod(value, "has no \"id\"", error);
    mod.version = string_or_empty(value.find("version"));
    mod.package = string_or_empty(value.find("package"));
    mod.api = string_or_empty(value.find("api"));
    if (const Json* flag = value.find("remake_only")) mod.remake_only = flag->as_bool(false);
    if (const Json* settings = value.find("settings"); settings && settings->is_object()) mod.settings = *settings;
    if (const Json* storage = value.find("storage"); storage && storage->is_string()) mod.storage = storage->text();
    // A missing \"rng\" leaves the default of SavedMod. One that is present but not a string turns
    // into empty text, which parse_rng_hex rejects, so a number or null here refuses the whole
    // record.
    if (const Json* rng = value.find("rng")) {
        const auto parsed = parse_rng_hex(string_or_empty(rng));
        if (!parsed) return refuse_mod(value, "has a bad \"rng\" (16 hex digits expected)", error);
        mod.rng = *parsed;
    }
    if (const Json* suspended = value.find("suspended"); suspended && suspended->is_object()) {
        mod.suspended_reason = string_or_empty(suspended->find("reason"));
        mod.suspended_date = string_or_empty(suspended->find("date"));
        if (mod.suspended_reason.empty()) mod.suspended_reason = "suspended";
    }
    // A negative count becomes 0, which mod_record_to_json then leaves out. The clamp works in 64
    // bits, before the value is narrowed.
    if (const Json* errors = value.find("errors"); errors && errors->is_number())
        mod.errors = static_cast<std::int32_t>(std::clamp<std::int64_t>(errors->as_int(0), 0, mod_record_max_errors));
    // The limit is tested before each key, so the first unknown members in file order are the ones
    // kept. Those past it are dropped without a note, as `error` is used only for refusals.
    for (std::size_t i = 0; i < value.keys().size() && mod.extra.keys().size() < mod_record_max_extra; ++i)
        if (!is_one_of(value.keys()[i], mod_keys)) mod.extra.set(value.keys()[i], value.items()[i]);
    return mod;
}

Json mod_record_to_json(const SavedMod& mod) {
    Json record = Json::object();
    record.set("id", Json::from_string(mod.id));
    record.set("version", Json::from_string(mod.version));
    record.set("package", Json::from_string(mod.package));
    record.set("api", Json::from_string(mod.api));
    if (mod.remake_only) record.set("remake_only", Json::from_bool(true));
    record.set("settings", mod.settings);
    record.set("storage", Json::from_string(mod.storage));
    record.set("rng", Json::from_string(rng_hex(mod.rng)));
    if (mod.suspended_reason.empty()) {
        // The reader takes only an object as a suspension, so null reads back as not suspended.
        record.set("suspended", Json());
    } else {
        Json suspended = Json::object();
        suspended.set("reason", Json::from_string(mod.suspended_reason));
        suspended.set("date", Json::from_string(mod.suspended_date));
        record.set("suspended", std::move(suspended));
    }
    if (mod.errors > 0) record.set("errors", Json::from_int(mod.errors));
    // Last, so that unknown members follow the known ones. set() replaces a key that exists;
    // records read by mod_record_from_json hold no known key here, but code that fills `extra`
    // itself must keep to that too.
    for (std::size_t i = 0; i < mod.extra.keys().size(); ++i)
        record.set(mod.extra.keys()[i], mod.extra.items()[i]);
    return record;
}

std::optional<sim::HookEvent> pending_event_from_json(const Json& value, std::string* error) {
    const auto refuse = [&](std::string text) -> std::optional<sim::HookEvent> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // A value that is not an object leaves the hook null, so the one test below covers both that
    // case and an unknown name. Hooks of another kind have names too, but cannot be pending and
    // are refused as well.
    const sim::HookInfo* hook =
        value.is_object() ? sim::hook_id_from_name(string_or_empty(value.find("hook"))) : nullptr;
    if (!hook || hook->kind != sim::HookKind::event)
        return refuse(fmt::format("pending event {} is not a known event hook; dropped", entry_text(value)));
    sim::HookEvent event;
    event.id = hook->id;
    event.name = string_or_empty(value.find("name"));
    if (event.name.size() > max_event_name)
        return refuse(fmt::format("pending event {} has a name longer than {} characters; dropped", entry_text(value),
                                  max_event_name));
    // Copies as many arguments as both sides have. Surplus ones in the file are ignored, missing
    // ones keep the default of HookEvent, and one that does not read as an integer becomes 0.
    if (const Json* args = value.find("args"); args && args->is_array())
        for (std::size_t i = 0; i < event.args.size() && i < args->items().size(); ++i)
            event.args[i] = args->items()[i].as_int(0);
    // A depth out of range is pulled to the nearest limit and does not cost the event: -3 becomes
    // 0, and a larger value than allowed becomes max_event_depth.
    if (const Json* depth = value.find("depth"))
        event.depth = static_cast<std::uint32_t>(std::clamp<std::int64_t>(depth->as_int(0), 0, max_event_depth));
    // Other hooks may come without a name; for a mod event it is required.
    if (event.id == sim::HookId::mod_event && event.name.empty())
        return refuse("pending mod event without a name; dropped");
    return event;
}

// The arguments are written in full, zeros included, because the reader assigns them by position.
// An empty name and a depth of 0 are left out.
Json pending_event_to_json(const sim::HookEvent& event) {
    Json object = Json::object();
    object.set("hook", Json::from_string(std::string(sim::hook_name(event.id))));
    Json args = Json::array();
    for (const std::int64_t arg : event.args)
        args.push_back(Json::from_int(arg));
    object.set("args", std::move(args));
    if (!event.name.empty()) object.set("name", Json::from_string(event.name));
    if (event.depth != 0) object.set("depth", Json::from_int(event.depth));
    return object;
}

Sidecar Sidecar::from_json_text(std::string_view text) {
    Json document;
    try {
        // The limit on values stops an oversized document during parsing. Its exception is turned
        // into a FormatError that names the member; other exceptions from the parser pass through
        // unchanged.
        document = Json::parse(text, sidecar_max_values);
    } catch (const formats::JsonValueLimit& e) {
        throw formats::FormatError(fmt::format("VELMORA.JSON: more than {} values", e.limit()));
    }
    if (!document.is_object()) throw formats::FormatError("VELMORA.JSON: the top level must be an object");
    Sidecar sidecar;
    Notes note(note_prefix, &sidecar.problems);

    // A file that states no version counts as version 1. The clamp keeps the cast below from
    // wrapping: -4 becomes 0, and 4294967301 becomes 4294967295 where a plain cast would give 5.
    std::int64_t stated = 1;
    if (const Json* version = document.find("version")) stated = version->as_int(1);
    stated = std::clamp<std::int64_t>(stated, 0, std::numeric_limits<std::uint32_t>::max());
    sidecar.file_version = static_cast<std::uint32_t>(stated);
    // `file_version` remembers what the file said, while `version` is what to_json will write. An
    // older file is raised to the current version, and a newer one keeps its higher number, since
    // its unknown members are carried along.
    sidecar.version = std::max(sidecar.file_version, sidecar_version);

    if (const Json* release = document.find("release")) sidecar.release = release->text();
    if (const Json* vanilla = document.find("vanilla")) sidecar.vanilla = vanilla->as_bool(true);
    if (const Json* remake_only = document.find("remake_only")) sidecar.remake_only = remake_only->as_bool(false);
    if (const Json* options = document.find("options"); options && options->is_object()) sidecar.options = *options;

    // Ids already kept; a file may repeat one any number of times.
    std::unordered_set<std::string> ids;
    read_list(document.find("mods"), sidecar.mods, sidecar_max_mods, "mod records", note, [&](const Json& element) {
        std::string error;
        auto mod = mod_record_from_json(element, &error);
        if (!mod) {
            // Version 1 wrote placeholder entries for mods it could not describe.
            if (sidecar.file_version < 2)
                VLM_LOG("save", info, "VELMORA.JSON version 1: placeholder mod entry {} dropped", entry_text(element));
            else
                note(std::move(error));
        } else if (!ids.insert(mod->id).second) {
            // The first record of an id wins here, unlike repeated unknown members, where the last
            // value does. An id enters the set only with a record that was accepted, so a refused
            // record does not block a good one after it.
            note(fmt::format("mod '{}' is listed twice; the second record is dropped", log::printable(mod->id)));
        } else {
            sidecar.mods.push_back(std::move(*mod));
        }
    });
    // Equal events are not merged: each accepted one is kept, in file order.
    read_list(document.find("pending_events"), sidecar.pending_events, sidecar_max_events, "pending events", note,
              [&](const Json& element) {
                  std::string error;
                  if (auto event = pending_event_from_json(element, &error))
                      sidecar.pending_events.push_back(std::move(*event));
                  else
                      note(std::move(error));
              });

    if (const Json* hash = document.find("rules_hash"); hash && hash->is_string()) sidecar.rules_hash = hash->text();

    // Must stay the last step: it moves the document away, and the pointers that find() returned
    // above would no longer be valid.
    take_extra_members(std::move(document), sidecar.extra, note);
    return sidecar;
}

// The own members are gathered in a Json first, then those of `extra` join them in one of three
// ways: set into the document if a key collides, printed one by one if there are ready texts, or
// printed together as one object.
std::string Sidecar::to_json() const {
    Json document = Json::object();
    document.set("format", Json::from_string(std::string(sidecar_format)));
    document.set("version", Json::from_int(version));
    document.set("release", Json::from_string(release));
    document.set("vanilla", Json::from_bool(vanilla));
    if (remake_only) document.set("remake_only", Json::from_bool(true));
    document.set("options", options);
    if (!rules_hash.empty()) document.set("rules_hash", Json::from_string(rules_hash));
    Json mod_list = Json::array();
    for (const SavedMod& mod : mods)
        mod_list.push_back(mod_record_to_json(mod));
    document.set("mods", std::move(mod_list));
    if (!pending_events.empty()) {
        Json events = Json::array();
        for (const sim::HookEvent& event : pending_events)
            events.push_back(pending_event_to_json(event));
        document.set("pending_events", std::move(events));
    }
    const std::vector<std::string>& keys = extra.keys();
    // The text written for a member that stands as null in `extra`, or none.
    const auto text_of = [&](std::size_t i) -> const std::string* {
        // A ready text counts only while its member is null in `extra`. A value put there after
        // set_member_text therefore wins over the text.
        if (!extra.items()[i].is_null()) return nullptr;
        for (const auto& [key, text] : member_texts)
            if (key == keys[i]) return &text;
        return nullptr;
    };
    // Appending a key that the document already has would print it twice. Only members really
    // written count, so \"rules_hash\" in `extra` collides only when the sidecar has a hash of its
    // own. Sidecars made by from_json_text do not get here unless `extra` is changed later.
    const bool replaces_own =
        std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return document.find(key) != nullptr; });
    if (replaces_own) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string* text = text_of(i);
            // set() replaces the own member's value in its place. A ready text has to be parsed
            // for this, so it must be valid JSON.
            document.set(keys[i], text ? Json::parse(*text) : extra.items()[i]);
        }
        return document.dump(true);
    }
    if (keys.empty()) return document.dump(true);
    // The document printed without its closing brace, which the further members follow.
    constexpr std::string_view document_end = "\n}\n";
    // Ready texts are appended as they are, neither parsed nor indented again. Whoever supplies
    // one must print it for a member at depth 1 if the layout is to match.
    if (!member_texts.empty()) {
        // Member by member, at the depth the document gives them, each after a comma.
        std::string out = document.dump(true);
        // Cuts the three characters of the closing brace and its line breaks. The document has
        // members in every case, \"format\" among them, so its last line is the brace alone.
        out.resize(out.size() - document_end.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            out += ",\n  ";
            // Printing the key as a Json string adds the quotes and the escapes it may need.
            Json::from_string(keys[i]).append_dump(out);
            out += ": ";
            if (const std::string* text = text_of(i))
                out += *text;
            else
                extra.items()[i].append_dump(out, true, 1);
        }
        out += document_end;
        return out;
    }
    // The further members are printed on their own instead of being copied into the document first
    // (the map layers' members are megabytes of strings): printed as one object, they stand at the
    // depth the document gives them, so its members follow the document's own after a comma.
    // The members' opening brace becomes the comma after the document's last member.
    std::string out = document.dump(true);
    out.resize(out.size() - document_end.size());
    // Marks where the opening brace of `extra` will land. If the document ends in `\"mods\": []`
    // and `extra` prints as `{`, a line with `\"x\": 1` and `}`, overwriting that brace gives
    // `\"mods\": [],` followed by the line for x, and the brace of `extra` closes the whole
    // document. This needs at least one member in `extra`; the empty case has returned above.
    const std::size_t brace = out.size();
    extra.append_dump(out, true);
    out[brace] = ',';
    return out;
}

void Sidecar::set_member_text(std::string key, std::string text) {
    // The null holds the member's place in the order of `extra`, and to_json puts the text there.
    // It is set before the key is moved from below.
    extra.set(key, Json());
    for (auto& [name, written] : member_texts)
        if (name == key) {
            // A second call for the same key replaces the text, so each key has one entry at most.
            written = std::move(text);
            return;
        }
    member_texts.emplace_back(std::move(key), std::move(text));
}

// The pointer leads into `mods` and is valid only until that vector changes; null means that the
// id is not recorded.
const SavedMod* Sidecar::find_mod(std::string_view id) const {
    const auto it = std::find_if(mods.begin(), mods.end(), [&](const SavedMod& mod) { return mod.id == id; });
    return it == mods.end() ? nullptr : &*it;
}

sim::RuleOptions options_from_json(const Json& options, std::vector<std::string>* problems) {
    sim::RuleOptions result;
    Notes note(options_prefix, problems);
    // Null means that the save has no options, which is normal and makes no note. In this and the
    // next case the result is a RuleOptions with its defaults.
    if (options.is_null()) return result;
    if (!options.is_object()) {
        note("\"options\" is not an object; no rule options are used");
        return result;
    }
    // Options are applied in file order, so if an old key and its new name both occur, the later
    // accepted value stands.
    for (std::size_t i = 0; i < options.keys().size(); ++i) {
        std::string_view key = options.keys()[i];
        const Json& value = options.items()[i];
        // Renaming comes before the checks and the lookup, so the notes below name the current
        // key.
        for (const auto& renamed : renamed_options)
            if (key == renamed.old_key) key = renamed.key;
        // Retired options go to the log only and not to `problems`, since nothing is wrong with
        // the save.
        if (key == "tweak.cash_floor" || key == "tweak.cash_floor.amount") {
            VLM_LOG("save", info, "VELMORA.JSON options: the retired rule option '{}' is dropped", key);
            continue;
        }
        // has_higher_cash_cap still reads this one from the raw options, so it must not be removed
        // from them.
        if (key == "tweak.higher_cash_cap") {
            VLM_LOG("save", debug, "VELMORA.JSON options: the retired rule option '{}' is not read", key);
            continue;
        }
        const sim::OptionInfo* row = sim::find_option(key);
        if (!row) {
            note(fmt::format("unknown rule option '{}' (written by a newer release?) is ignored", log::printable(key)));
            continue;
        }
        std::string error;
        if (row->is_switch()) {
            if (!value.is_bool()) {
                note(fmt::format("rule option '{}' must be true or false; ignored", key));
                continue;
            }
            if (!sim::set_option(result, key, value.flag(), &error)) note(std::move(error));
        } else {
            if (!value.is_number()) {
                note(fmt::format("rule option '{}' must be a number; ignored", key));
                continue;
            }
            // A fraction, an exponent or an overflow reads as a value below the range.
            const std::int64_t number = value.as_int(std::int64_t{row->min} - 1);
            // With a minimum of 0, the value 2.5 arrives here as -1, which lies outside the row's
            // range, so no rounded number is used.
            if (!sim::set_option_number(result, key, number, &error)) note(std::move(error));
        }
    }
    return result;
}

// active_options_text gives a bare key for a switch and \"key=value\" for a number. Only the key
// is cut from the text; the number is taken from `options` itself, so the printed form need not be
// parsed.
Json options_to_json(const sim::RuleOptions& options) {
    Json object = Json::object();
    for (const std::string& item : sim::active_options_text(options)) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            object.set(item, Json::from_bool(true));
            continue;
        }
        const std::string key = item.substr(0, equals);
        const sim::OptionInfo* row = sim::find_option(key);
        object.set(key, Json::from_int(row ? sim::option_number(options, *row) : 0));
    }
    return object;
}

// Only a true boolean counts; a number such as 1 does not.
bool has_higher_cash_cap(const Json& options) {
    const Json* value = options.find("tweak.higher_cash_cap");
    return value && value->is_bool() && value->flag();
}

// The first member with a number from 1 to 65535 decides, and \"catalogue\" is asked first. If it
// says 0 or 70000, \"piece_layer\" is tried next. A result of 0 means that neither names a
// scenario.
std::uint32_t extension_scenario(const Sidecar& sidecar) {
    for (const std::string_view key : {"catalogue", "piece_layer"}) {
        const Json* member = sidecar.extra.find(key);
        if (!member || !member->is_object()) continue;
        const Json* scenario = member->find("scenario");
        if (!scenario) continue;
        const std::int64_t value = scenario->as_int(0);
        if (value >= 1 && value <= 65535) return static_cast<std::uint32_t>(value);
    }
    return 0;
}

// Looks for the members as objects, the form from_json_text leaves them in. One given through
// set_member_text stands as null in `extra` and is not counted.
bool has_map_extension(const Sidecar& sidecar) {
    for (const std::string_view key : {"catalogue", "piece_layer"})
        if (const Json* member = sidecar.extra.find(key); member && member->is_object()) return true;
    return false;
}

// `saved` and `installed` hold versions, except for changed files, where they hold the two package
// values.
std::string ModDifference::describe() const {
    if (kind == Kind::missing)
        return fmt::format("{}: missing (saved with {})", log::printable(id), log::printable(saved));
    return fmt::format("{}: {} (saved {}, installed {})", log::printable(id), kind_name(kind), log::printable(saved),
                       log::printable(installed));
}

// Each saved mod yields at most one difference, tested in the order missing, version, package. A
// mod saved as 1.0 and installed as 1.1 is thus reported by its version alone, even if its package
// differs too. Packages are compared only if the save recorded one.
ModComparison compare_saved_mods(std::span<const SavedMod> saved, std::span<const SavedMod> installed) {
    ModComparison comparison;
    const auto installed_with = [&](const std::string& id) -> const SavedMod* {
        const auto it =
            std::find_if(installed.begin(), installed.end(), [&](const SavedMod& mod) { return mod.id == id; });
        return it == installed.end() ? nullptr : &*it;
    };
    for (const SavedMod& mod : saved) {
        const SavedMod* now = installed_with(mod.id);
        if (!now)
            comparison.differences.push_back({ModDifference::Kind::missing, mod.id, mod.version, {}});
        else if (now->version != mod.version)
            comparison.differences.push_back({ModDifference::Kind::other_version, mod.id, mod.version, now->version});
        else if (!mod.package.empty() && now->package != mod.package)
            comparison.differences.push_back({ModDifference::Kind::changed_files, mod.id, mod.package, now->package});
    }
    // The opposite direction: an installed mod that the save does not know is listed on its own
    // and is not a difference.
    for (const SavedMod& mod : installed) {
        const bool recorded =
            std::any_of(saved.begin(), saved.end(), [&](const SavedMod& entry) { return entry.id == mod.id; });
        if (!recorded) comparison.not_in_save.push_back(mod.id);
    }
    return comparison;
}

// The size is passed on in each case, so a caller can name it even when the file was too large to
// be read. A read error is tested before the limit, and bytes are handed over only when neither
// applies.
SidecarText read_sidecar_text(const std::filesystem::path& path) {
    BoundedRead read = read_bounded(path, sidecar_max_bytes, OverLimit::read_nothing);
    SidecarText result;
    result.size = read.size;
    result.error = read.error;
    if (read.error)
        result.status = SidecarText::Status::unreadable;
    else if (read.over_limit)
        result.status = SidecarText::Status::too_large;
    else
        result.bytes = std::move(read.bytes);
    return result;
}

} // namespace vlm::save
