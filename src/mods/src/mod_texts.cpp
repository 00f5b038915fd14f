/*
 * Collects the texts that mods supply for one language and puts them into the game's own tables.
 * ModTexts::load reads the texts file of each mod layer, checks each entry and stores it in one of
 * four maps: window records, message records, remake texts and texts private to a mod. The two
 * apply methods then write the first two kinds into the parsed game files, where index and length
 * can be checked at last. Refusals from every stage go through reject, which logs them and adds
 * them to `rejected`, so one bad text does not stop the others.
 */
#include <vlm/mods/mod_texts.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/json.hpp>

namespace vlm::mods {
namespace {

// Names are compared after upper_key has been applied to the key, so a name added here must be in
// upper case.
constexpr std::array<std::string_view, 3> message_files = {"DIALH.TXT", "DIALF.TXT", "PNAME.TXT"};
// Six digits end at 999999, so the sum in key_number cannot overflow 32 bits.
constexpr std::size_t max_key_number_digits = 6;

/// A number of a key: 1 to 6 decimal digits, leading zeros allowed.
std::optional<std::uint32_t> key_number(std::string_view text) {
    // Differently written numbers can meet in one key: "1/2" and "01/002" both become window 1,
    // record 2.
    if (text.empty() || text.size() > max_key_number_digits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

/// The key's parts before and after its last '/'; none without one.
std::optional<std::pair<std::string_view, std::string_view>> split_key(std::string_view key) {
    // Splitting at the last '/' leaves earlier ones in the first part: "a/b/3" gives "a/b" and
    // "3", and the first part then fails as a number or file name.
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::pair{key.substr(0, slash), key.substr(slash + 1)};
}

/// Characters a window record can show: its present text, or the width its third number gives a
/// button or panel; none for records that hold no text.
std::optional<std::size_t> record_capacity(const formats::FmtRecord& record) {
    switch (record.code) {
    case 'A':
    case 'B':
    case 'C':
    case 'b':
    case 'c':
    case 'D':
    case 'E':
    case 'd':
    case 'e': {
        // The larger of the two counts. With a third number of 80 and a present text of 6
        // characters the result is 10; with 20 it stays 6, since 20 / 8 is only 2.
        std::size_t capacity = record.text.size();
        if (record.numbers.size() >= 3 && record.numbers[2] > 0)
            capacity = std::max(capacity, static_cast<std::size_t>(record.numbers[2] / 8));
        return capacity;
    }
    // These records have no width to go by, so a new text may be as long as the present one but no
    // longer.
    case '0':
    case '1':
    case '5':
    case '6':
    case '7':
        return record.text.size();
    default:
        // Different from a capacity of 0, which still accepts an empty text.
        return std::nullopt;
    }
}

/// Stores a text under its key; true when it replaced an earlier one.
template <typename Map, typename Key>
bool store(Map& map, Key key, ModText text) {
    return !map.insert_or_assign(std::move(key), std::move(text)).second;
}

} // namespace

// `what` and `why` can quote text from a mod's file, so both are made printable and cut to length
// before they are logged or stored. An empty `what` stands for the whole file. The log line comes
// first because the strings are moved away after it.
void ModTexts::reject(const ModText& text, std::string what, std::string why) {
    if (!what.empty()) what = log::printable(what, 128);
    why = log::printable(why, 400);
    VLM_LOG("mods", warn, "{}: {} {}: rejected: {}", text.mod, text.file, what.empty() ? "(whole file)" : what, why);
    rejected.push_back({text.mod, text.file, std::move(what), std::move(why)});
}

// Problems never abort the load: a bad file is skipped whole, a bad section or text alone, and
// each is passed to reject. The texts that remain are checked against the game's tables only in
// apply.
ModTexts ModTexts::load(const content::Vfs& vfs, std::string_view language) {
    VLM_LOG_SCOPE("ModTexts::load", "lang={}", language);
    ModTexts out;
    const std::string path = fmt::format("texts/{}.json", language);
    auto found = vfs.find_all(path);
    // store overwrites, so the last layer read wins. Reversing the list makes that the layer
    // find_all named first.
    std::reverse(found.begin(), found.end());
    std::vector<std::uint8_t> bytes;
    for (const auto& file : found) {
        const content::Layer& layer = *file.layer;
        if (layer.id() == content::game_data_layer_id) continue;
        // Carries only the mod label and the file name. It serves as the source in refusals, and
        // its two names are copied into each text of this file.
        const ModText context{{}, {}, layer.label(), file.name};
        // The limit on refusals counts per file, so one broken file does not use up the allowance
        // of the next.
        const std::size_t refusals_before = out.rejected.size();
        if (const auto error = vfs.read(file, bytes)) {
            out.reject(context, {}, *error);
            continue;
        }
        if (bytes.size() > max_texts_file_bytes) {
            out.reject(context, {},
                       fmt::format("{} bytes, more than the limit of {}", bytes.size(), max_texts_file_bytes));
            continue;
        }
        const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!parsed.value) {
            out.reject(context, {}, parsed.error);
            continue;
        }
        if (parsed.value->kind != json::Kind::object) {
            out.reject(context, {}, "the file must hold a JSON object");
            continue;
        }
        // Members may come in any order; an unknown one costs a refusal but leaves the known
        // sections usable.
        for (const auto& [section, texts] : parsed.value->members) {
            if (section != "fmt" && section != "messages" && section != "remake" && section != "mod") {
                out.reject(context, section,
                           "unknown member; allowed are \"fmt\", \"messages\", \"remake\" and \"mod\"");
                continue;
            }
            if (texts.kind != json::Kind::object) {
                out.reject(context, section, "must be an object of texts");
                continue;
            }
            for (const auto& [key, value] : texts.members) {
                // Once the file has reached its limit, its remaining texts are dropped, good ones
                // included: later sections arrive here with the same count and break at their
                // first text.
                if (out.rejected.size() - refusals_before >= max_text_refusals) break;
                const std::string what = section + "/" + key;
                if (value.kind != json::Kind::string) {
                    out.reject(context, what, fmt::format("value {} is not a string", json::brief(value, 80)));
                    continue;
                }
                ModText text{formats::utf8_to_game_text(value.text), value.text, context.mod, context.file};
                // Converting to the game's character set and back must give the same string. A
                // difference means a character was lost or changed on the way.
                if (formats::game_text_to_utf8(text.game_text) != text.text) {
                    out.reject(context, what,
                               fmt::format("\"{}\" has characters the game font does not have", text.text));
                    continue;
                }
                bool replaced = false;
                if (section == "mod") {
                    if (key.empty()) {
                        out.reject(context, what, "empty key");
                        continue;
                    }
                    // The layer id is part of the key, so two mods can use the same key without
                    // replacing each other's text. ModTexts::find looks up the same pair.
                    store(out.mod, std::pair{layer.id(), key}, std::move(text));
                    continue;
                }
                if (section == "remake") {
                    if (key.empty() || key.size() > max_remake_id_bytes) {
                        out.reject(context, what, "the key must be a text id such as \"bank_closed\"");
                        continue;
                    }
                    replaced = store(out.remake, key, std::move(text));
                } else if (section == "fmt") {
                    const auto parts = split_key(key);
                    // A key without '/' leaves both numbers unset and ends in the same refusal as
                    // a bad number. "12/3" means window 12, record 3.
                    const auto window = parts ? key_number(parts->first) : std::nullopt;
                    const auto record = parts ? key_number(parts->second) : std::nullopt;
                    if (!window || !record) {
                        out.reject(context, what, "key must be \"<window>/<record>\" with two numbers");
                        continue;
                    }
                    replaced = store(out.fmt, std::pair{*window, *record}, std::move(text));
                } else {
                    const auto parts = split_key(key);
                    // The name is stored in its upper_key form because apply builds its search key
                    // the same way; the two must stay in step.
                    const std::string name = parts ? content::upper_key(parts->first) : std::string();
                    const auto record = parts ? key_number(parts->second) : std::nullopt;
                    if (!record || std::find(message_files.begin(), message_files.end(), name) == message_files.end()) {
                        out.reject(context, what,
                                   "key must be \"<FILE>/<record>\" with FILE DIALH.TXT, DIALF.TXT or PNAME.TXT");
                        continue;
                    }
                    replaced = store(out.messages, std::pair{name, *record}, std::move(text));
                }
                if (replaced)
                    VLM_LOG("mods", info, "{}: {} overrides an earlier mod's text", context.mod,
                            log::printable(what, 128));
            }
        }
    }
    const std::size_t total = out.fmt.size() + out.messages.size() + out.remake.size() + out.mod.size();
    if (total > 0) VLM_LOG("mods", info, "{} mod text(s) for language '{}'", total, language);
    return out;
}

// Edits a copy of the windows and moves it back only if at least one text was applied. A refused
// text leaves its record as it was and is not counted in the result.
std::size_t ModTexts::apply(formats::R9Fmt& fmt_file) {
    auto windows = fmt_file.windows;
    std::size_t count = 0;
    for (const auto& [at, text] : fmt) {
        const auto [window, record] = at;
        const std::string what = fmt::format("fmt/{}/{}", window, record);
        // The window is tested first, since the second half of the condition indexes with it.
        if (window >= windows.size() || record >= windows[window].records.size()) {
            reject(text, what,
                   fmt::format("R9.FMT has no record {} in window {} ({} windows{})", record, window, windows.size(),
                               window < windows.size() ? fmt::format(", {} records", windows[window].records.size())
                                                       : std::string()));
            continue;
        }
        auto& r = windows[window].records[record];
        const auto capacity = record_capacity(r);
        if (!capacity) {
            reject(text, what, fmt::format("record type '{}' holds no text", r.code));
            continue;
        }
        if (text.game_text.size() > *capacity) {
            reject(text, what,
                   fmt::format("\"{}\" has {} characters, the field holds {}", text.text, text.game_text.size(),
                               *capacity));
            continue;
        }
        // `raw` also contains the text, so its last occurrence there is replaced too. This must
        // come before r.text changes, because the old text is both what is searched for and the
        // length to cut out. An empty text would match at the end of `raw`, hence the guard.
        if (!r.text.empty())
            if (const auto place = r.raw.rfind(r.text); place != std::string::npos)
                r.raw.replace(place, r.text.size(), text.game_text);
        r.text = text.game_text;
        ++count;
    }
    if (count > 0) {
        fmt_file.windows = std::move(windows);
        VLM_LOG("mods", info, "R9.FMT: {} text(s) from mods", count);
    }
    return count;
}

std::size_t ModTexts::apply(std::string_view table_name, formats::MessageTable& table) {
    const std::string name = content::upper_key(table_name);
    // A record size of 45 leaves room for 40 characters. Sizes of 5 or less give 0, so the
    // subtraction never goes below zero.
    const std::size_t capacity = table.record_size > 5 ? static_cast<std::size_t>(table.record_size - 5) : 0;
    auto records = table.records;
    std::size_t count = 0;
    // The map is ordered by file name and then record, so the texts of one table lie side by side:
    // start at its record 0 and stop at the first other name.
    for (auto it = messages.lower_bound({name, 0}); it != messages.end() && it->first.first == name; ++it) {
        const auto& [at, text] = *it;
        const std::string what = fmt::format("messages/{}/{}", name, at.second);
        if (at.second >= records.size()) {
            // The cast to a signed type lets an empty table read "0..-1" instead of a huge wrapped
            // number.
            reject(text, what,
                   fmt::format("{} has {} records (0..{})", name, records.size(),
                               static_cast<std::int64_t>(records.size()) - 1));
            continue;
        }
        if (text.game_text.size() > capacity) {
            reject(text, what,
                   fmt::format("\"{}\" has {} characters, a record of {} holds {}", text.text, text.game_text.size(),
                               name, capacity));
            continue;
        }
        records[at.second].text = text.game_text;
        ++count;
    }
    if (count > 0) {
        table.records = std::move(records);
        VLM_LOG("mods", info, "{}: {} text(s) from mods", name, count);
    }
    return count;
}

namespace {

// Removes the texts for which `check` returns a reason and tells how many went. `check` sees the
// key without its section; the refusal names both.
template <typename Map, typename KeyText>
std::size_t thin(ModTexts& texts, Map& map, std::string_view section, const TextCheck& check, KeyText key_text) {
    std::size_t removed = 0;
    for (auto it = map.begin(); it != map.end();) {
        const std::string key = key_text(it->first);
        if (auto why = check(key, it->second)) {
            // Must come before the erase, which destroys the text that reject reads its mod and
            // file from.
            texts.reject(it->second, fmt::format("{}/{}", section, key), std::move(*why));
            it = map.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

} // namespace

// Reads no file: it passes the message texts already stored through `check` and drops the refused
// ones. To have an effect on a table it must run before apply. Returns the number removed.
std::size_t ModTexts::load_messages(const TextCheck& check) {
    return thin(*this, messages, "messages", check,
                [](const auto& key) { return fmt::format("{}/{}", key.first, key.second); });
}

// The same filter for the remake texts, whose keys are plain ids.
std::size_t ModTexts::load_remake(const TextCheck& check) {
    return thin(*this, remake, "remake", check, [](const std::string& key) { return key; });
}

// The result points into the `mod` map and is null when that mod has no such text. It must not be
// used after the entry or this object is gone.
const ModText* ModTexts::find(std::string_view mod_id, std::string_view key) const {
    const auto it = mod.find(std::pair<std::string, std::string>{mod_id, key});
    return it == mod.end() ? nullptr : &it->second;
}

} // namespace vlm::mods
