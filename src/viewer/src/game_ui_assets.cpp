/*
 * Supplies the title screen with its window layouts, fonts and pictures from a scanned data
 * folder, and turns platform key events into the interface's key input. Names are looked up in the
 * data set in upper case, and what is found there is loaded from its path. The layouts and fonts
 * are needed from the start, so a failure there throws out of the constructor; a picture or data
 * file is fetched on request, and its failure is logged and returned as null or empty. Key
 * translation stands apart from the loading and keeps no state between calls.
 */
#include <vlm/viewer/game_ui_assets.hpp>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::viewer {

namespace {

// The windows the title screen opens by number: the three lists and the message box.
constexpr std::array<std::uint64_t, 4> title_windows{0, 1, 2, ui::MessageBox::window_number};

// clang-format off
constexpr std::array<std::string_view, 4> font_names{"ASC16L.M16", "ASC16S.M16", "ASC08L.M08", "ASC08S.M08"};
// clang-format on

/// Key codes of keys that are not characters carry this bit over their scancode.
constexpr std::uint32_t scancode_key = 0x40000000;

// Rows are searched only for codes outside 32 to 126, so a row for a printable character would
// never be reached.
struct KeyRow {
    std::uint32_t code;
    ui::KeyKind kind;
};
// clang-format off
//                       key code                 kind
constexpr KeyRow key_rows[] = {
    {13,                     ui::KeyKind::enter},
    {27,                     ui::KeyKind::escape},
    {8,                      ui::KeyKind::backspace},
    {scancode_key | 0x49,    ui::KeyKind::insert},
    {127,                    ui::KeyKind::del},
    {scancode_key | 0x52,    ui::KeyKind::up},
    {scancode_key | 0x51,    ui::KeyKind::down},
    {scancode_key | 0x50,    ui::KeyKind::left},
    {scancode_key | 0x4F,    ui::KeyKind::right},
    {scancode_key | 0x4A,    ui::KeyKind::home},
    {scancode_key | 0x4D,    ui::KeyKind::end},
    {scancode_key | 0x4B,    ui::KeyKind::page_up},
    {scancode_key | 0x4E,    ui::KeyKind::page_down},
    {scancode_key | 0x3A,    ui::KeyKind::f1},
    {scancode_key | 0x44,    ui::KeyKind::f11},
};
// clang-format on
/// F2..F10 are one run of scancodes, F12 follows F11; the key's number is the low byte less this.
constexpr std::uint32_t function_key_base = 0x39;
// F1 and F11 have kinds of their own in the table above, so this run stops at F10 and F12 stands
// alone.
constexpr std::uint32_t f2 = scancode_key | 0x3B;
constexpr std::uint32_t f10 = scancode_key | 0x43;
constexpr std::uint32_t f12 = scancode_key | 0x45;

} // namespace

// The result points into cache_ and is not the caller's to free. Failures are not cached, so
// asking again repeats the load and its log line; a name the data set lacks gives null without
// one.
const formats::IndexedImage* GamePictures::picture(std::string_view name) {
    const std::string key = upper_ascii(name);
    if (const auto found = cache_.find(key); found != cache_.end()) return &found->second;
    const AssetFile* file = data_->find(key);
    if (!file) return nullptr;
    try {
        LoadedImage loaded = load_image(*file);
        formats::IndexedImage image{loaded.width, loaded.height, std::move(loaded.pixels)};
        return &cache_.insert_or_assign(key, std::move(image)).first->second;
    } catch (const std::exception& error) {
        VLM_LOG("viewer", error, "picture {} failed to load: {}", key, log::printable(error.what(), 4096));
        return nullptr;
    }
}

// Reads the file anew on each call. An empty result may mean a missing, oversized or unreadable
// file, or one that really has no bytes.
std::vector<std::uint8_t> GamePictures::data_file(std::string_view name) {
    const AssetFile* file = data_->find(upper_ascii(name));
    if (!file) {
        VLM_LOG("viewer", warn, "data file {} is not in the data folder", name);
        return {};
    }
    try {
        const formats::FileSource source(file->path);
        // Checked before the read so that an oversized file is never brought into memory; the
        // throw ends in the handler below.
        if (source.size() > max_data_file_bytes)
            throw std::runtime_error(
                fmt::format("{} bytes, more than the limit of {}", source.size(), max_data_file_bytes));
        return source.read_bytes(0, source.size());
    } catch (const std::exception& error) {
        VLM_LOG("viewer", error, "data file {} failed to load: {}", log::path_text(file->path),
                log::printable(error.what(), 4096));
        return {};
    }
}

GameUiAssets::GameUiAssets(const DataSet& data)
    : AssetCache(data, nullptr), fmt(load_fmt(data.require("R9.FMT"))), pictures(data) {
    // The numbers index fmt.windows, so window 2 needs at least three entries.
    for (const std::uint64_t number : title_windows)
        if (number >= fmt.windows.size())
            throw std::runtime_error(
                ::fmt::format("R9.FMT has {} windows; the title screen needs window {}", fmt.windows.size(), number));
    std::array<const formats::BitmapFont*, font_names.size()> loaded{};
    for (std::size_t i = 0; i < font_names.size(); ++i) {
        // Comparing the count before and after keeps an older error from being blamed on this
        // font.
        const std::size_t known_errors = errors().size();
        loaded[i] = font(font_names[i]);
        if (!loaded[i]) {
            // The cache noted why the file could not be read; the player hears it with the font.
            const std::string why = errors().size() > known_errors ? " (" + errors().back() + ")" : "";
            throw std::runtime_error(
                ::fmt::format("font {} could not be loaded from {}{}", font_names[i], log::path_text(data.root), why));
        }
    }
    // The order follows font_names; reordering that array would hand out the wrong fonts.
    fonts = {loaded[0], loaded[1], loaded[2], loaded[3]};
}

// Shift comes from the caller, while ctrl and alt are read from the event. A code that matches
// nothing leaves the kind at its default.
ui::KeyInput to_key_input(const platform::KeyEvent& event, bool shift, bool right_shift) {
    ui::KeyInput key;
    key.shift = shift;
    key.right_shift = right_shift;
    key.ctrl = (event.mods & platform::key_modifier::ctrl) != 0;
    key.alt = (event.mods & platform::key_modifier::alt) != 0;
    const std::uint32_t code = event.key;
    if (code >= 32 && code <= 126) {
        // ASCII rules, not the locale's: replays and scripts must read the same keys everywhere.
        key.kind = ui::KeyKind::character;
        // 'A' (65) becomes 'a' (97) even with shift held; the shift flag carries the difference.
        key.character = static_cast<std::uint8_t>(code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code);
        return key;
    }
    for (const KeyRow& row : key_rows)
        if (row.code == code) {
            key.kind = row.kind;
            return key;
        }
    if ((code >= f2 && code <= f10) || code == f12) {
        key.kind = ui::KeyKind::function;
        // For F2 the low byte 0x3B less 0x39 gives 2; for F12, 0x45 gives 12.
        key.character = static_cast<std::uint8_t>((code & 0xFF) - function_key_base);
    }
    return key;
}

} // namespace vlm::viewer
