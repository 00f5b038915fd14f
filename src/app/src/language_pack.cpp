/*
 * Turns a text file of "key = text" lines into a LanguagePack and puts its texts in use.
 * read_language_pack_file and load_language_pack both end in parse_language_pack, which passes the
 * value of each known key to read_entry. Problems inside a file become findings with a line number
 * instead of stopping the parse, so one bad line costs only its own text. A missing pack object
 * means that the code is invalid or the file could not be read. apply_language_pack replaces the
 * texts set through set_pack_texts on every path, so a failed switch ends with the built-in texts.
 * language_pack_template writes the same format that the parser reads.
 */
#include <vlm/app/language_pack.hpp>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/app/game_font.hpp>
#include <vlm/app/text_checks.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::app {

namespace fs = std::filesystem;

namespace {

// The finding in parse_language_pack spells this limit out as "1..16", so change both together.
constexpr std::size_t max_code_length = 16;
constexpr std::string_view code_key = "pack.language";
constexpr std::string_view name_key = "pack.name";

// clang-format off
constexpr std::array<std::string_view, 8> template_header = {
    "# Velmora language pack: a translation of the remake's own texts.",
    "# Save as <code>.txt in the \"languages\" folder of the user data folder, then choose it in",
    "# Optionen > LANGUAGE PACK. UTF-8. Lines: key = text. \"\\n\" is a line break. Keep the placeholders %1 .. %9.",
    "# Delete the keys you do not translate: they stay as built in. The text of the game itself (menus, messages)",
    "# is not part of this file; it comes from the game's own files in German or English.",
    "pack.language = xx",
    "pack.name = Name of the language",
    "",
};
// clang-format on

/// White space of the C locale, whatever the locale is: bytes above 0x7F never are.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the same characters, so it lives no longer than the text passed in.
// Text of white space alone gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Scans left to right and consumes a pair at a time, so a doubled backslash followed by n gives
// one backslash and the letter n, not a line break. A backslash before another character, or at
// the very end, stays as it is.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
            out.push_back(value[i + 1] == 'n' ? '\n' : '\\');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// Views the bytes without copying them, so the vector must outlive the view.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void add(LanguagePack& pack, std::int32_t line, std::string_view key, std::string message, bool error) {
    pack.findings.push_back({line, std::string(key), std::move(message), error});
}

/// Reads one entry line's value into the pack, or leaves the id with its built-in text.
void read_entry(LanguagePack& pack, std::int32_t line, std::string_view key, Text id, std::string_view value) {
    // An empty value is no finding: an untranslated key simply keeps the built-in text.
    if (value.empty()) return;
    std::size_t missing = 0;
    // The conversion comes first because the checks below, and the stored text, work on the
    // characters in the game's font.
    std::string text = to_game_font(unescape(value), &missing);
    const std::string_view german = default_text(id, Language::de);
    const std::string_view english = default_text(id, Language::en);
    const std::set<char> allowed = builtin_placeholders(id);
    // A text may leave placeholders out, but one that the built-in text does not have rejects the
    // whole entry.
    for (const char digit : placeholders_of(text)) {
        if (allowed.contains(digit)) continue;
        add(pack, line, key, fmt::format("placeholder %{} is not filled in for this text", digit), true);
        return;
    }
    if (is_box_text(id) && !ui::fits_own_message(text)) {
        add(pack, line, key,
            fmt::format("does not fit the message box (at most 3 lines of {} characters)", ui::message_line_length),
            true);
        return;
    }
    if (missing > 0)
        add(pack, line, key, fmt::format("{} character(s) have no glyph in the game's font and show as '?'", missing),
            false);
    if (!is_box_text(id)) {
        const std::size_t longest = std::max(german.size(), english.size());
        // Allows one and a half times the longer built-in text plus 3 characters. With a longest
        // text of 10, 18 characters pass (36 > 36 is false) and 19 are reported (38 > 36). This is
        // only a notice; the text is still used.
        if (2 * text.size() > 3 * longest + 6)
            add(pack, line, key,
                fmt::format("{} characters against {} in the longest built-in text: it may not fit its place",
                            text.size(), longest),
                false);
    }
    pack.texts[id] = std::move(text);
}

// The pack has no texts and one error, so list_language_packs leaves it out, while a caller of
// read_language_pack_file still gets the reason.
LanguagePack oversized_pack() {
    LanguagePack pack;
    add(pack, 0, {}, fmt::format("the file is larger than {} KiB", max_language_pack_bytes / 1024), true);
    return pack;
}

} // namespace

// Fills why, which may be null, only when the file cannot be read. A file over the limit still
// returns a pack, with the reason among its findings.
std::optional<LanguagePack> read_language_pack_file(const fs::path& file, std::string_view default_code,
                                                    std::string* why) {
    // Never more than one byte past the limit is read, and a pipe of that name is not waited on.
    const save::BoundedRead read = read_player_file(file, max_language_pack_bytes);
    if (read.error) {
        if (why) *why = formats::open_failure_text(file, read.error.value());
        return std::nullopt;
    }
    if (read.over_limit) return oversized_pack();
    return parse_language_pack(as_text(read.bytes), default_code);
}

std::size_t LanguagePack::error_count() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [](const LanguagePackFinding& f) { return f.error; }));
}

// The code becomes a file name in load_language_pack. As neither dots nor path separators pass,
// the name stays inside the pack folder.
bool is_language_code(std::string_view text) {
    if (text.empty() || text.size() > max_code_length) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

LanguagePack parse_language_pack(std::string_view text, std::string_view default_code) {
    // Repeats the size check for callers that pass text directly instead of a file.
    if (text.size() > max_language_pack_bytes) return oversized_pack();
    LanguagePack pack;
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first line and hide its
    // '#' or key.
    if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string display_name;
    std::map<Text, std::int32_t> seen_on;
    std::int32_t number = 0;
    // Runs once more when start equals the size, so a last line without a line break is read too.
    // After a final line break this gives an empty line, which is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // Only the first equals sign splits the line: "a = b = c" has the key "a" and the value "b
        // = c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            add(pack, number, {}, "no \"key = text\" (a line needs an equals sign)", true);
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == code_key) {
            pack.code = value;
            continue;
        }
        if (key == name_key) {
            display_name = value;
            continue;
        }
        // Counts unknown and repeated keys as well, so it can exceed the number of texts in the
        // pack.
        ++pack.entries;
        const auto id = text_from_key(key);
        if (!id) {
            add(pack, number, key, "no such text id (ignored)", false);
            continue;
        }
        if (const auto earlier = seen_on.find(*id); earlier != seen_on.end())
            add(pack, number, key, fmt::format("repeated (line {}); the later one counts", earlier->second), false);
        // Stores the latest line, so a third occurrence names the second one in its finding.
        seen_on[*id] = number;
        // The earlier text goes before the new value is checked. If the later line is empty or
        // rejected, the built-in text returns, not the earlier translation.
        pack.texts.erase(*id);
        read_entry(pack, number, key, *id, value);
    }
    // Without a pack.language line the caller's code is taken. An invalid code adds an error but
    // leaves the texts in the pack.
    if (pack.code.empty()) pack.code = default_code;
    if (!is_language_code(pack.code))
        add(pack, 0, code_key, "the language code must be 1..16 letters, digits or '-'", true);
    pack.name = to_game_font(display_name.empty() ? pack.code : display_name);
    if (pack.name.size() > max_pack_name_bytes) pack.name.resize(max_pack_name_bytes);
    return pack;
}

std::optional<LanguagePack> load_language_pack(const fs::path& folder, std::string_view code) {
    // Must come before the path is built from the code.
    if (!is_language_code(code)) {
        VLM_LOG("app", warn, "language pack '{}': not a valid code", log::printable(code));
        return std::nullopt;
    }
    const fs::path file = folder / (std::string(code) + ".txt");
    auto pack = read_language_pack_file(file, code);
    if (!pack) {
        VLM_LOG("app", warn, "language pack '{}': {} cannot be read", code, log::path_text(file));
        return std::nullopt;
    }
    for (const LanguagePackFinding& finding : pack->findings) {
        if (finding.error)
            VLM_LOG("app", warn, "language pack {}: line {} {}: {}", code, finding.line,
                    log::printable(finding.key, 64), log::printable(finding.message, 1024));
        else
            VLM_LOG("app", debug, "language pack {}: line {} {}: {}", code, finding.line,
                    log::printable(finding.key, 64), log::printable(finding.message, 1024));
    }
    return pack;
}

// Returns the name of the pack now in use, or an empty string when the code is empty or the pack
// cannot be loaded.
std::string apply_language_pack(const fs::path& folder, std::string_view code) {
    if (code.empty()) {
        set_pack_texts({});
        return {};
    }
    const auto pack = load_language_pack(folder, code);
    if (!pack) {
        set_pack_texts({});
        return {};
    }
    VLM_LOG("app", info, "language pack '{}' ({}): {} of {} entries used", code, log::printable(pack->name, 64),
            pack->texts.size(), pack->entries);
    set_pack_texts(pack->texts);
    return pack->name;
}

std::vector<LanguagePackInfo> list_language_packs(const fs::path& folder) {
    std::vector<LanguagePackInfo> packs;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that cannot be opened sets error and gives an empty list. An error while stepping
    // on ends the loop and keeps the packs found so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A separate error code, so that one entry whose kind cannot be read is skipped without
        // ending the loop.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error) || it->path().extension() != ".txt") continue;
        const std::string code = it->path().stem().string();
        // The listed code is the file's stem, not its pack.language value, because
        // load_language_pack finds the file by that name. The stem "template" is reserved and not
        // offered.
        if (!is_language_code(code) || code == "template") continue;
        const auto pack = read_language_pack_file(it->path(), code);
        // Errors alone do not hide a pack: it is dropped only if no text is left either.
        if (!pack || (pack->error_count() > 0 && pack->texts.empty())) continue;
        packs.push_back({code, pack->name});
    }
    // Directory order is unspecified; sorting gives a stable list. The comparison is by character
    // value, so capitals come before small letters.
    std::sort(packs.begin(), packs.end(),
              [](const LanguagePackInfo& a, const LanguagePackInfo& b) { return a.code < b.code; });
    return packs;
}

// The inverse of unescape. Backslashes are doubled so that a backslash followed by n in a text
// does not come back as a line break.
std::string escape_pack_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out;
}

std::string language_pack_template() {
    std::string out;
    for (const std::string_view line : template_header) {
        out += line;
        out.push_back('\n');
    }
    // Relies on the Text values running from 0 to text_count - 1 without gaps.
    for (std::size_t i = 0; i < text_count; ++i) {
        const auto id = static_cast<Text>(i);
        out += fmt::format("{} = {}\n", text_key(id), escape_pack_text(default_text(id, Language::en)));
    }
    return out;
}

} // namespace vlm::app
