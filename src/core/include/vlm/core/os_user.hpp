#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vlm::os {

/// What belongs to the user who runs the program: their id, a folder only they can enter, the
/// terminal they look at.

/// The calling user's id as the system numbers it.
std::uint64_t user_id();

/// Makes `folder` (its parent must exist) for this user alone when it is missing, and checks that
/// it is then a real folder, not a link, owned by this user; one of theirs that others may enter is
/// closed to them. Nothing when the folder can be used, else the reason: the system's text, or "it
/// is a link", "it is not a folder", "it belongs to another user".
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

/// Whether the stream writes to a terminal, where a line can be redrawn in place.
bool is_terminal(std::FILE* stream);

} // namespace vlm::os
