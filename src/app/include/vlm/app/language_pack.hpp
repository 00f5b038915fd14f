#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/own_texts.hpp>

namespace vlm::app {

/// Largest pack file read, in bytes (256 KiB, a byte-order mark included).
inline constexpr std::size_t max_language_pack_bytes = 262'144;
/// Longest display name of a pack, in bytes of the game character set.
inline constexpr std::size_t max_pack_name_bytes = 24;

/// One finding of the pack reader: an error refuses its entry (or the file), a warning keeps it.
struct LanguagePackFinding {
    std::int32_t line = 0; ///< counted from 1; 0 for the whole file
    std::string key;
    std::string message;
    bool error = false;
};

/// A language pack as read: the accepted texts in the game character set and every finding.
struct LanguagePack {
    std::string code;
    std::string name; ///< in the game character set, at most 24 bytes
    TextMap texts;
    std::vector<LanguagePackFinding> findings;
    std::uint64_t entries = 0; ///< lines with an '=' other than the two header keys

    std::size_t error_count() const;
};

/// A usable pack of the languages folder.
struct LanguagePackInfo {
    std::string code; ///< the file name without ".txt"
    std::string name;
};

/// 1 to 16 ASCII letters, digits or '-'.
bool is_language_code(std::string_view text);
/// Reads a pack text; every problem becomes a finding, nothing is refused whole but an oversized text.
LanguagePack parse_language_pack(std::string_view text, std::string_view default_code);
/// Reads and parses a pack file at most 256 KiB long (a larger one gives only the size finding);
/// empty when it cannot be read, with the reason in `*why` ("not a regular file" or the system's text).
std::optional<LanguagePack> read_language_pack_file(const std::filesystem::path& file, std::string_view default_code,
                                                    std::string* why = nullptr);
/// "<code>.txt" of the folder, parsed with its findings logged; empty for a bad code or a file that
/// cannot be read.
std::optional<LanguagePack> load_language_pack(const std::filesystem::path& folder, std::string_view code);
/// Makes the pack's texts replace the built-in ones (an empty code removes any pack); the pack's name,
/// or empty when none was applied.
std::string apply_language_pack(const std::filesystem::path& folder, std::string_view code);
/// The packs the folder offers, by code.
std::vector<LanguagePackInfo> list_language_packs(const std::filesystem::path& folder);

/// The template a translator starts from: a header, then every own text with its English wording.
std::string language_pack_template();
/// A line feed as backslash n, a backslash doubled: what the pack reader undoes.
std::string escape_pack_text(std::string_view text);

} // namespace vlm::app
