#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/save/json.hpp>

namespace vlm::editor_ui {

class EditorShell;

/// What an editor script asks of the loop that runs it.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    /// Lets `n` more frames be drawn before the next step.
    virtual void wait_frames(std::uint64_t n) = 0;
    /// Asks for a picture of the map (or the whole window) once the steps before it are drawn;
    /// false when this runner cannot take that kind.
    virtual bool shot(const std::filesystem::path& file, bool window) = 0;
};

/// One step line of a script: its line number from 1 and its object.
struct ScriptStep {
    std::uint64_t line = 0;
    save::Json step;
};

/// The script's step lines; blank lines and "#" comments are skipped but counted. Nothing, with
/// "line {}: {}" in `error`, at the first line that is not one JSON object with "do" or "cmd".
std::optional<std::vector<ScriptStep>> parse_script(std::string_view text, std::string& error);

/// Runs one step against the shell; empty on success, else why it failed.
std::string run_script_step(EditorShell& shell, ScriptHost& host, const ScriptStep& step);

/// The cells of the straight line between two cells, both included, from `from` on.
std::vector<render::Point> line_cells(render::Point from, render::Point to);

} // namespace vlm::editor_ui
