#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/editor/document.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

/// The one sentence that tells the user why the document refused an edit; empty when it did not.
/// The operation's technical message is only read for the words that pick a sentence.
std::string explain_refusal(const editor::Result& result, Lang lang);
/// The sentence for an edit that the game itself refused, by the game's result code.
std::string sim_refusal_text(const editor::Result& result, Lang lang);
/// The sentence for a building the game would not place, by the placement's (negative) reason.
std::string building_refusal_text(std::int32_t detail, Lang lang);
/// The sentence for a refused station or stage command's reason code; empty for a code without one.
std::string station_code_text(std::int32_t detail, Lang lang);
/// In expert mode "explanation [message]" when the message says something more; else the explanation.
std::string with_technical_message(std::string explanation, std::string_view message, bool expert);

} // namespace vlm::editor_ui
