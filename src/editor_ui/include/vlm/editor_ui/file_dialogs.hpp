#pragma once
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor_ui/shell.hpp>

namespace vlm::editor_ui {

/// Copies UTF-8 text into a zero-terminated buffer of `size` bytes; a longer text is cut before
/// the first character that does not fit whole.
void copy_text(char* buffer, std::size_t size, std::string_view text);

/// The longest start of the text that ends on a whole UTF-8 character and has at most `bytes` bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

/// The label of an edition id ("German CD", "US CD (first release)", ...); an unknown id as it is.
std::string edition_label(std::string_view edition, Lang lang);

/// "{name} - {edition label}", or the name alone for a map without edition.
std::string known_map_label(const KnownMap& map, Lang lang);

/// The known maps grouped by edition: groups in the order their edition first appears, maps of a
/// group in their own order.
std::vector<const KnownMap*> grouped_known_maps(std::span<const KnownMap> maps);

/// Save as proposes editor/maps/{slug}, and every new map has the same name: a target that holds a
/// map and is not the document's own folder would be replaced unasked, so it needs the user's
/// confirmation.
bool save_as_needs_confirmation(const std::filesystem::path& target, const std::filesystem::path& document_folder);

/// The status text as it fits `room`: whole when it does, else shortened by whole characters and
/// ended with "..." (nothing of the text left when not even that fits). `width` measures a text.
template <class Width>
std::string fit_status(std::string_view text, float room, Width width) {
    if (width(text) <= room) return std::string(text);
    std::size_t end = text.size();
    while (end > 0) {
        end = utf8_prefix(text, end - 1).size();
        std::string cut = std::string(text.substr(0, end)) + "...";
        if (width(std::string_view(cut)) <= room) return cut;
    }
    return "...";
}

} // namespace vlm::editor_ui
