#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/message_table.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {

class Desktop;

/// A message to show: a dialog of the data spoken by a speaker, or an own text.
struct MessageRequest {
    /// Speaker record; 1000 + n: an own text by speaker n, 1100 + n: the same with variant 1.
    std::int32_t speaker = 0;
    /// Dialog record; `no_message` shows nothing. For own texts it only picks the voice clip.
    std::int32_t dialog = 0;
    std::string text;

    static constexpr std::int32_t no_message = 160;
    static constexpr std::int32_t own_text = 1000;
    static constexpr std::int32_t own_text_variant = 1100;
};

/// Portraits of the original that the city's state replaces by others.
struct PortraitRemap {
    bool swap_17 = false; ///< 17 by 31
    bool swap_19 = false; ///< 19 by 20
    bool swap_28 = false; ///< 28 by 18
    bool swap_30 = false; ///< 30 by 12
};

struct ResolvedMessage {
    std::string title;
    std::int32_t portrait = 0;
    std::int32_t variant = 0;
    std::string picture_file;
    /// Empty when the portrait was replaced: the clip would be another speaker's voice.
    std::string voice_file;
    std::vector<std::string> lines;

    bool operator==(const ResolvedMessage&) const = default;
};

/// The sound board's control of a voice clip; each may be empty.
struct VoiceHooks {
    std::function<void(const std::string&)> play;
    std::function<bool()> playing;
    std::function<void()> stop;
};

/// Most lines a message box shows, and characters a line holds.
inline constexpr std::size_t message_box_lines = 4;
inline constexpr std::size_t message_line_length = 32;

/// Nothing when `show` is false or the dialog is `no_message`; throws the table's FormatError for a
/// record beyond a table.
std::optional<ResolvedMessage> resolve_message(const MessageRequest& request, const formats::MessageTable& dialogs,
                                               const formats::MessageTable& names, bool show, PortraitRemap remap);
/// Lines of at most 32 characters (33 when the last is a closing mark before a space or the end),
/// runs of spaces collapsed, text after `max_lines` lines dropped.
std::vector<std::string> wrap_message(std::string_view text, std::size_t max_lines);
/// At most 4 lines as the box wraps them (a 33-character line ending in a closing mark among
/// them): the room of a message that replaces an original one.
bool fits_message_box(std::string_view text);
/// At most 3 lines, none longer than 32 characters: the room beside the portrait of own texts.
bool fits_own_message(std::string_view text);

/// A resolved message on the desktop in window 24, waiting for the player, with its voice.
struct MessageBox {
    static constexpr std::uint32_t window_number = 24;
    /// The event word of a click on the box.
    static constexpr std::uint32_t click_id = 32;

    /// A box is on the screen.
    bool is_open = false;
    /// The box's own area closes it too, and any event ends a playing voice and closes the box.
    bool one_click = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    const VoiceHooks* hooks = nullptr;
    std::vector<HitEntry> hits;

    void open(Desktop& desktop, const ResolvedMessage& message, const VoiceHooks* voice);
    /// One frame of input; true when the box is (or has just been) closed.
    bool update(Desktop& desktop);
    void close(Desktop& desktop);
};

} // namespace vlm::ui
