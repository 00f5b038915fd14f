#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/content/vfs.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>

namespace vlm::mods {

/// Largest texts file read, in bytes (4 MiB).
inline constexpr std::size_t max_texts_file_bytes = 4'194'304;
/// Refusals recorded for one texts file before the rest of its texts are skipped.
inline constexpr std::size_t max_text_refusals = 50;
/// Longest id of a program text.
inline constexpr std::size_t max_remake_id_bytes = 64;

/// One text of one mod: `game_text` in the game's code page is what is written into the tables,
/// `text` the file's UTF-8, which messages quote.
struct ModText {
    std::string game_text;
    std::string text;
    std::string mod;  ///< the label of the mod's layer
    std::string file; ///< the texts file's name in the layer
};

/// One refused text or file; `what` is "section/key", a section name, or empty for the whole file.
struct TextRejection {
    std::string mod;
    std::string file;
    std::string what;
    std::string why;
};

/// A further check of a caller: nothing accepts the text, a string is the reason to refuse it.
using TextCheck = std::function<std::optional<std::string>(std::string_view key, const ModText& text)>;

/// The texts of every mounted mod for one language, from "texts/<lang>.json"; a mod later in the
/// load order replaces an earlier mod's text. Bad content is refused and recorded, never thrown.
struct ModTexts {
    std::map<std::pair<std::uint32_t, std::uint32_t>, ModText> fmt;          ///< (window, record)
    std::map<std::pair<std::string, std::uint32_t>, ModText> messages;       ///< (file name in capitals, record)
    std::map<std::string, ModText> remake;                                   ///< by text id
    std::map<std::pair<std::string, std::string>, ModText, std::less<>> mod; ///< (mod id, key)
    std::vector<TextRejection> rejected;

    static ModTexts load(const content::Vfs& vfs, std::string_view language);

    /// Writes the window texts into the records they name; the number written. Nothing of the
    /// caller's is touched when none is written.
    std::size_t apply(formats::R9Fmt& fmt_file);
    /// Writes the texts of the message file `table_name` (any letter case); the number written.
    std::size_t apply(std::string_view table_name, formats::MessageTable& table);

    /// Runs the check over every message text and drops the refused ones; the number dropped.
    std::size_t load_messages(const TextCheck& check);
    /// The same over the program texts.
    std::size_t load_remake(const TextCheck& check);

    /// The mod's own text of exactly that key, or null.
    const ModText* find(std::string_view mod_id, std::string_view key) const;

    /// Logs and records one refusal of `text`'s mod and file.
    void reject(const ModText& text, std::string what, std::string why);
};

} // namespace vlm::mods
