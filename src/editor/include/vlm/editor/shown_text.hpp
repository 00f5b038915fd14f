// A user's text in a line of the editor's answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm::editor {

/// `utf8` shown as a refused name is (`shown_map_name`), cut only after `limit` bytes: a refusal
/// that quotes a long text of the user's keeps its reason after it.
std::string shown_text(std::string_view utf8, std::size_t limit);

} // namespace vlm::editor
