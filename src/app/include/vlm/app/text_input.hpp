#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <vlm/render/geometry.hpp>

namespace vlm::app {

/// One line of text to ask for with the registry window "text_input": where the window stands,
/// the text to start from (in the game's 8-bit character set), the longest text the caller takes,
/// and what to do with the accepted text. The callback runs at most once, never on Escape.
struct TextInputRequest {
    render::Point position;
    std::string text;
    std::size_t max_length = 0;
    std::function<void(const std::string&)> on_accept;
};

/// The longest text the window edits, whatever a request asks for.
inline constexpr std::size_t text_input_limit = 20;

/// The character grid of the text window: 5 rows of 13 cells, the blank at cell 26, the font's
/// umlaut capitals (bytes 102..104) at cells 59..61, cells 62..64 empty.
extern const std::array<std::uint8_t, 65> text_input_chars;

/// Whether a byte may stand in an edited text: not 0 and in the character grid.
bool text_input_allows(std::uint8_t byte);

/// Stores the request that the next "text_input" window edits; one stored before and not yet
/// taken is replaced.
void request_text_input(TextInputRequest request);
/// Whether a request waits for its window.
bool text_input_pending();

} // namespace vlm::app
