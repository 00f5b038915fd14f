#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace vlm::formats {

/// The step lines of a script of one JSON value a line. Lines end at "\n" and are numbered from 1;
/// carriage returns, spaces and tabs at a line's end and spaces and tabs at its start are dropped,
/// and lines that are then empty or start with "#" are skipped but counted. A last line without a
/// line end counts like the others. `step` answers false to stop the walk.
void each_script_line(std::string_view text,
                      const std::function<bool(std::uint64_t number, std::string_view line)>& step);

} // namespace vlm::formats
