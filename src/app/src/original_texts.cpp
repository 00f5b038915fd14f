/*
 * Builds the original windows, messages and clock names in the language that the imported data
 * does not have. load_other_texts walks the editions of that language and passes the first
 * readable one to texts_from_edition, which takes over each window of the same shape and keeps the
 * data's window elsewhere. With German data and no usable edition, own_english_labels writes a
 * built-in label table into a copy of the data's windows instead. Both ways return texts whose
 * translated flags run parallel to the windows. A mismatch is logged and leads to a fallback.
 */
#include <vlm/app/original_texts.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/viewer/asset_cache.hpp>

namespace vlm::app {
namespace {

// The name bar (window 9) has no rows: the information pages draw the city's and the company's
// names into its two boxes, so a label there would be drawn under the name.
// clang-format off
constexpr std::array<OwnLabel, 69> own_labels = {{
    {5, 2, 'B', "FULL MAP"},       {5, 3, 'B', "LINES"},          {5, 4, 'B', "SCHEDULES"},
    {6, 0, 'D', "FULL MAP"},       {6, 1, 'D', "SCALE"},
    {7, 0, 'D', "LINES"},          {7, 1, 'D', "SHOW"},           {7, 2, 'C', "TRAINS"},
    {7, 3, 'C', "BUSES"},          {7, 4, 'C', "SAVE BMP"},
    {8, 0, 'D', "DIAGRAM"},        {8, 1, 'D', "VEHICLE TYPE"},   {8, 3, 'C', "SAVE BMP"},
    {8, 11, '5', "TIMETABLE"},
    {78, 2, '0', " TOTAL"},        {78, 3, '0', " SALES:"},       {78, 4, '0', " YEARLY"},
    {78, 5, '0', " PROFIT"},       {78, 6, '0', "GROWTH"},        {78, 7, '0', "(%)"},
    {78, 8, '0', "ESTIMATED"},     {78, 9, '0', "VALUE"},         {78, 10, '0', "BROKER"},
    {78, 11, '0', "FEE"},          {78, 18, 'C', "AREA"},         {78, 19, 'C', "POINT"},
    {78, 20, 'C', "GO TO SITE"},
    {79, 0, 'd', " SUBSIDIARY"},   {79, 1, 'C', "SELL"},          {79, 2, 'C', "BUY"},
    {79, 3, 'd', "CASH"},          {79, 36, '5', "21 TYPES"},
    {80, 0, 'D', "CITY"},          {80, 2, '0', "SIZE"},          {80, 4, '0', "TYPE"},
    {80, 6, '0', "PEOPLE"},        {80, 10, '0', "BRIDGES"},      {80, 12, '0', "AIRPORTS"},
    {80, 14, '0', "PORTS"},        {80, 16, 'D', "GROWTH"},       {80, 19, '5', "18 YEARS"},
    {80, 21, 'D', "COMPANY"},      {80, 22, '0', "STATIONS"},     {80, 24, '0', "TRAINS"},
    {80, 26, '0', "TRACK"},        {80, 28, '0', "BUS STOPS"},    {80, 30, '0', "BUSES"},
    {80, 32, '0', "SECTIONS"},     {80, 34, 'D', "DISTRIBUTION"}, {80, 48, '0', "RESOURCES"},
    {80, 50, '0', "HOUSING"},      {80, 52, '0', "INDUSTRY"},     {80, 54, '0', "SERVICES"},
    {83, 0, 'd', " LOANS"},        {83, 2, 'E', "DUE ON"},        {83, 3, 'E', "RATE"},
    {83, 4, 'E', "AMOUNT"},        {83, 11, '0', "TOTAL"},
    {84, 0, 'd', " NEW LOAN"},     {84, 1, '0', "RATE"},          {84, 2, 'D', "TERM:"},
    {84, 3, 'C', "1 YEAR"},        {84, 4, 'C', "2 YEARS"},       {84, 5, 'C', "3 YEARS"},
    {84, 7, '5', "  =  ASSETS * 70%"},
    {84, 9, 'e', " AMOUNT"},       {84, 10, 'e', " INTEREST"},    {84, 11, 'e', " DUE"},
    {84, 26, 'D', "TAKE THIS LOAN?"},
}};
// clang-format on

std::span<const OwnLabel> own_label_table() {
    // The table has static storage, so the span stays valid for the whole run.
    return own_labels;
}

ui::ClockNames english_clock_names() {
    return ui::ClockNames{{"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"},
                          {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
                          false};
}

/// The codes that decide a window's shape for the player: buttons, tile boxes and hit areas.
bool is_layout_code(char code) {
    // Case counts: 'B' and 'b' are both layout codes, but of 'I' and 'i' only the capital is.
    return code == 'A' || code == 'B' || code == 'C' || code == 'b' || code == 'c' || code == 'I' || code == 'M';
}

// Compares the size and the sequence of layout codes, not the positions of the records. Records D,
// C, 0, B reduce to "CB"; a window with a different number of plain labels still matches as long
// as its own sequence is "CB".
bool same_layout(const formats::FmtWindow& a, const formats::FmtWindow& b) {
    if (a.width != b.width || a.height != b.height) return false;
    std::string codes_a, codes_b;
    for (const auto& record : a.records)
        if (is_layout_code(record.code)) codes_a += record.code;
    for (const auto& record : b.records)
        if (is_layout_code(record.code)) codes_b += record.code;
    return codes_a == codes_b;
}

/// Why a label of `length` characters does not fit the record; empty when it does.
std::string label_misfit(const formats::FmtWindow& window, const formats::FmtRecord& record, char code,
                         std::size_t length) {
    // The code stored in the label table guards against a record index that points at something
    // else in this data.
    if (record.code != code)
        return fmt::format("the record is of type '{}', the table expects '{}'", log::printable({&record.code, 1}),
                           code);
    const formats::FmtClass kind = formats::fmt_code_class(record.code);
    if (kind != formats::FmtClass::button && kind != formats::FmtClass::panel && kind != formats::FmtClass::label)
        return fmt::format("record type '{}' holds no text", log::printable({&record.code, 1}));
    // Makes sure that the reads of numbers[0] and numbers[2] below stay inside the vector.
    const std::size_t needed = kind == formats::FmtClass::label ? 2 : 4;
    if (record.numbers.size() < needed) return fmt::format("the record has {} numbers", record.numbers.size());
    if (kind != formats::FmtClass::label) {
        const std::int32_t width = record.numbers[2];
        // A character takes 8 px and a part of one does not count: a box of 60 px holds 60 / 8 =
        // 7, so the 8 characters of "FULL MAP" are refused.
        const std::int64_t capacity = width / 8;
        if (static_cast<std::int64_t>(length) > capacity)
            return fmt::format("{} characters, the box of {} px holds {}", length, width, capacity);
        return {};
    }
    const std::int64_t x = record.numbers[0];
    // A label no longer than the text it replaces is accepted even if it passes the edge, since
    // the old text already reached that far. A longer one must end inside the window: at x 250 in
    // a width of 320, 8 characters end at 314 and fit, while 9 end at 322 and do not. The sum is
    // done in 64 bits so that a large x cannot overflow it.
    if (length <= record.text.size() || x + 8 * static_cast<std::int64_t>(length) <= window.width) return {};
    return fmt::format("{} characters at x {} pass the window's width {}", length, x, window.width);
}

void set_record_text(formats::FmtRecord& record, const std::string& text) {
    // Searching for an empty string would match at position 0 and put the new text in front of
    // raw, so raw stays as it is in that case.
    if (!record.text.empty()) {
        // The old text is the search key, so raw has to be changed before record.text is
        // overwritten. Only its first occurrence is replaced.
        const auto at = record.raw.find(record.text);
        if (at != std::string::npos) record.raw.replace(at, record.text.size(), text);
    }
    record.text = text;
}

/// The message table the edition brings, when it can stand in for the data's.
std::optional<formats::MessageTable> matching_table(std::string_view file, const std::string& edition,
                                                    const formats::MessageTable& data,
                                                    std::optional<formats::MessageTable> other) {
    // A table that differs in record size or count is turned down as a whole; records are never
    // mixed from both sources. A missing table takes the same way out and is logged with 0
    // records.
    if (other && other->record_size == data.record_size && other->records.size() == data.records.size()) return other;
    VLM_LOG("app", warn, "{} of edition {}: {} records, the data's has {}; the data's is used", file,
            log::printable(edition), other ? other->records.size() : 0, data.records.size());
    return std::nullopt;
}

/// The other edition's program file, read only up to the size of the largest known build: a
/// larger file is of no known build.
std::optional<ui::ClockNames> edition_clock_names(const viewer::AssetFile& exe,
                                                  std::span<const formats::ExeBuild> builds) {
    // Stays 0 when the list of builds is empty.
    std::uint64_t largest = 0;
    for (const auto& build : builds)
        largest = std::max(largest, build.file_size);
    const save::BoundedRead read = read_player_file(exe.path, largest, save::OverLimit::read_nothing);
    // This error reaches the handler in load_other_texts and costs the edition all its texts. A
    // file that is too large or of no known build only returns nullopt, and the clock names set
    // earlier stay.
    if (read.error) throw std::runtime_error(fmt::format("{}: {}", log::path_text(exe.path), read.error.message()));
    if (read.over_limit || !formats::find_exe_build(read.bytes, builds)) return std::nullopt;
    return ui::read_clock_names(read.bytes, builds);
}

// A missing file is no error here: nullopt travels on to matching_table, which logs it and falls
// back to the data's table.
std::optional<formats::MessageTable> edition_table(const viewer::DataSet& data, std::string_view name,
                                                   const std::string& edition) {
    const viewer::AssetFile* file = data.find_in_edition(name, edition);
    if (!file) return std::nullopt;
    return viewer::load_messages(*file);
}

} // namespace

std::string_view texts_source_name(bool own) {
    return own ? "own labels" : "edition";
}

// Counts windows, not single labels.
std::size_t translated_count(const OriginalTexts& texts) {
    return static_cast<std::size_t>(std::count(texts.translated.begin(), texts.translated.end(), true));
}

// Windows are paired by index. The result has as many windows as the data, so extra windows of the
// edition are ignored and absent ones keep the data's version.
OriginalTexts texts_from_edition(Language language, std::string edition, const formats::R9Fmt& data_windows,
                                 const formats::R9Fmt& edition_windows, const formats::MessageTable& data_dialh,
                                 std::optional<formats::MessageTable> edition_dialh,
                                 const formats::MessageTable& data_pname,
                                 std::optional<formats::MessageTable> edition_pname) {
    VLM_LOG_SCOPE("texts_from_edition", "language={} edition={}", language_code(language), log::printable(edition));
    OriginalTexts texts;
    // Starting from a full copy means that a window skipped below needs no further work.
    texts.windows = data_windows;
    texts.translated.assign(data_windows.windows.size(), false);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < data_windows.windows.size(); ++i) {
        // The name own means the data's window here and has nothing to do with the own labels.
        const formats::FmtWindow& own = data_windows.windows[i];
        const bool present = i < edition_windows.windows.size();
        // present must be tested first, because it guards the index into the edition's windows.
        if (present && same_layout(own, edition_windows.windows[i])) {
            texts.windows.windows[i] = edition_windows.windows[i];
            texts.translated[i] = true;
            continue;
        }
        ++kept;
        // Gives the reason for the log line: both sizes, data first, or "missing" if the edition
        // has no window at this index. Equal sizes in the log mean that the layout codes differ.
        const std::string detail =
            present ? fmt::format("{}x{} / {}x{}", own.width, own.height, edition_windows.windows[i].width,
                                  edition_windows.windows[i].height)
                    : std::string("missing");
        VLM_LOG("app", info, "R9.FMT window {} of edition {} differs in size or buttons ({}); it stays as imported", i,
                log::printable(edition), detail);
    }
    texts.language = language;
    texts.own_labels = false;
    // An empty dialh or pname in the result means that the data's own table stays in use.
    texts.dialh = matching_table("DIALH.TXT", edition, data_dialh, std::move(edition_dialh));
    texts.pname = matching_table("PNAME.TXT", edition, data_pname, std::move(edition_pname));
    // For German nothing is set at this point; names can then come only from the edition's program
    // file, which load_other_texts reads afterwards.
    if (language == Language::en) texts.clock_names = english_clock_names();
    // Moved only now because the calls above still read the name; from here on the log uses
    // texts.edition.
    texts.edition = std::move(edition);
    VLM_LOG("app", info, "original texts in {} from edition {}: {} of {} R9.FMT windows ({} kept), messages {}",
            language_code(language), log::printable(texts.edition), translated_count(texts),
            texts.windows.windows.size(), kept, texts.dialh ? "yes" : "no");
    return texts;
}

// Works window by window, all or nothing: if one label of a window does not fit, the whole window
// goes back to the data's version, so no window mixes labels of two languages because of a refused
// row.
OriginalTexts own_english_labels(const formats::R9Fmt& data_windows) {
    OriginalTexts texts;
    texts.windows = data_windows;
    const std::size_t count = data_windows.windows.size();
    std::vector<bool> labelled(count, false), rejected(count, false);
    for (const OwnLabel& row : own_label_table()) {
        // The length is measured after conversion because the number of bytes can change: an
        // umlaut has two bytes in UTF-8 and one in the game's character set.
        const std::string label = to_game_charset(row.label);
        std::string reason;
        // The window index is tested before it is used to reach the records; a row that points
        // outside the data becomes a logged reason, not a bad access.
        if (row.window < count && row.record < texts.windows.windows[row.window].records.size()) {
            const formats::FmtWindow& window = texts.windows.windows[row.window];
            reason = label_misfit(window, window.records[row.record], row.code, label.size());
        } else {
            reason = fmt::format("R9.FMT has no record {} in window {}", row.record, row.window);
        }
        if (!reason.empty()) {
            VLM_LOG("app", warn, "own English label {}/{} '{}' not used: {}", row.window, row.record, row.label,
                    reason);
            // Further rows of this window are still tried and logged; the loop below undoes those
            // that were written.
            if (row.window < count) rejected[row.window] = true;
            continue;
        }
        set_record_text(texts.windows.windows[row.window].records[row.record], label);
        labelled[row.window] = true;
    }
    texts.translated.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // Restores from data_windows, which has not been touched, since the labels went into the
        // copy.
        if (rejected[i]) texts.windows.windows[i] = data_windows.windows[i];
        // A window without any row in the label table keeps the data's texts and counts as not
        // translated.
        texts.translated[i] = labelled[i] && !rejected[i];
    }
    texts.language = Language::en;
    texts.own_labels = true;
    texts.clock_names = english_clock_names();
    VLM_LOG("app", info, "original texts in en from the own labels: {} R9.FMT windows", translated_count(texts));
    return texts;
}

// Editions are tried in the order of data.editions and the first success ends the search. Returns
// nullopt only if the data is not German and no edition could be used, since the built-in labels
// exist in English only.
std::optional<OriginalTexts> load_other_texts(const viewer::DataSet& data, Language data_language,
                                              const formats::R9Fmt& data_windows,
                                              const formats::MessageTable& data_dialh,
                                              const formats::MessageTable& data_pname,
                                              std::span<const formats::ExeBuild> builds) {
    // Data in any language but German asks for German texts.
    const Language other = data_language == Language::de ? Language::en : Language::de;
    const std::string_view other_code = language_code(other);
    VLM_LOG_SCOPE("load_other_texts", "data={} other={}", language_code(data_language), other_code);
    for (const std::string& edition : data.editions) {
        if (data.language_of(edition) != other_code) continue;
        const viewer::AssetFile* fmt_file = data.find_in_edition("R9.FMT", edition);
        if (!fmt_file) {
            VLM_LOG("app", warn, "edition {} ({}) has no R9.FMT; its texts are not used", log::printable(edition),
                    other_code);
            continue;
        }
        // The handler sits inside the loop, so an edition that cannot be read costs only itself
        // and the next one gets its turn.
        try {
            auto pname = edition_table(data, "PNAME.TXT", edition);
            auto dialh = edition_table(data, "DIALH.TXT", edition);
            const formats::R9Fmt edition_windows = viewer::load_fmt(*fmt_file);
            OriginalTexts texts = texts_from_edition(other, edition, data_windows, edition_windows, data_dialh,
                                                     std::move(dialh), data_pname, std::move(pname));
            // Names read from the program file replace those from texts_from_edition. Without the
            // file, or with an unknown build, the earlier ones stay.
            if (const viewer::AssetFile* exe = data.find_in_edition("_.EXE", edition))
                if (auto names = edition_clock_names(*exe, builds)) texts.clock_names = std::move(*names);
            return texts;
        } catch (const std::exception& error) {
            VLM_LOG("app", warn, "the texts of edition {} ({}) cannot be read: {}", log::printable(edition), other_code,
                    log::printable(error.what(), 4096));
        }
    }
    if (data_language == Language::de) return own_english_labels(data_windows);
    VLM_LOG("app", info, "no imported edition in {}: the original windows stay in {}", other_code,
            language_code(data_language));
    return std::nullopt;
}

} // namespace vlm::app
