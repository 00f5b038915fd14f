#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/audio/music_source.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/formats/r9fmt.hpp>

namespace vlm::app {

/// The options window's number in the window-description file, and its original size.
inline constexpr std::uint32_t options_window_number = 93;
inline constexpr render::Size options_classic_size{408, 200};
/// The height of the whole Modern page.
inline constexpr std::int32_t options_page_height = 737;

/// The settings the Modern page shows beyond the original rows and the display values.
struct OptionsView {
    bool auto_pause_messages = false;
    bool colour_blind = false;
    bool larger_text = false;
    std::string pack_label; ///< the chosen language pack's shown name, empty when none
    bool record_replays = false;
    audio::MusicSource music_source = audio::MusicSource::automatic;
};

/// 4 pixels for each blank and 9 for every other character: how wide a page label is drawn.
std::int32_t game_text_width(std::string_view text);
/// The built-in copy of the original options window: 32 records.
std::vector<formats::FmtRecord> builtin_options_records();
/// The records have the built-in copy's count, its code letter at each index and at least as many
/// numbers in each record.
bool has_original_shape(const std::vector<formats::FmtRecord>& records);
/// Moves the group of the box at `box` (the box and the records behind it up to the next box) to
/// (x, y) and width `width`; a button offset above 0 puts every button of the group at y + offset.
void move_row_group(std::vector<formats::FmtRecord>& records, std::size_t box, std::int32_t x, std::int32_t y,
                    std::int32_t width, std::int32_t button_offset);
/// A titled box over (x, y, width) with two buttons side by side `offset` below its top.
void add_choice_row(std::vector<formats::FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t offset, const std::string& title, const std::string& left, const std::string& right);
/// A titled box over (x, y, width) with one button reading on or off below it.
void add_switch_row(std::vector<formats::FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
                    const std::string& title, bool on, Language language);
/// The Modern page, as wide as the window and 737 high: the original rows moved into it (the
/// built-in copy when `records` have another shape), then the Modern rows.
std::vector<formats::FmtRecord> options_modern_records(std::vector<formats::FmtRecord> records, Language language,
                                                       const DisplayChoice& display, AutosaveMode autosave,
                                                       const OptionsView& view);

} // namespace vlm::app
