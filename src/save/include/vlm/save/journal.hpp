#pragma once
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/sim/commands/command.hpp>

namespace vlm::save {

/// The largest journal text that is read; a longer one is refused before it is parsed.
inline constexpr std::size_t journal_max_bytes = 64u << 20;

/// The document of a command journal (format "velmora-commands", version 1); never fails.
Json commands_to_json(std::span<const sim::cmd::Issued> commands);
/// The commands of a journal document, or of a bare array of command entries; the first bad
/// entry refuses the whole list with a FormatError that names its index.
std::vector<sim::cmd::Issued> commands_from_json(const Json& document);
/// Parses the text (at most `journal_max_bytes`) and reads it as a journal.
std::vector<sim::cmd::Issued> commands_from_text(std::string_view text);
/// Reads a journal file; the file's size is checked before it is read, and every message starts
/// with the file's name.
std::vector<sim::cmd::Issued> read_commands_file(const std::filesystem::path& path);

} // namespace vlm::save
