// Editor scripts come from the command line and may be anyone's: any text either parses into
// steps or is refused with a message, and every step (but those that write files) runs against a
// shell with a message or none, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/editor_ui/script.hpp>
#include <vlm/editor_ui/shell.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

/// Takes every request and writes nothing.
struct NoPictures final : vlm::editor_ui::ScriptHost {
    void wait_frames(std::uint64_t) override {}
    bool shot(const std::filesystem::path&, bool) override { return true; }
};

// The steps of one input that run: enough for every kind of step, few enough to stay fast.
constexpr std::size_t max_steps = 48;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vlm::app::PreviewGraphics preview = vlm::app::make_preview_graphics();
    static const vlm::editor_ui::EditorResources resources = [] {
        vlm::editor_ui::EditorResources r;
        r.graphics = &preview.graphics;
        r.game_tables = preview.tables;
        r.tables = vlm::editor::tables_from_game(preview.tables);
        r.preview_graphics = true;
        return r;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto steps = vlm::editor_ui::parse_script(text, error);
    if (!steps) {
        check(error.starts_with("line "));
        return 0;
    }
    vlm::editor_ui::EditorShell shell(resources, {});
    shell.new_blank(1);
    NoPictures host;
    std::size_t ran = 0;
    for (const auto& step : *steps) {
        const auto* verb = step.step.find("do");
        if (verb && verb->is_string() && (verb->text() == "save_as" || verb->text() == "shot")) continue;
        if (++ran > max_steps) break;
        vlm::editor_ui::run_script_step(shell, host, step);
        check(!shell.stroke_open());
        check(shell.brush() >= 1 && shell.brush() <= 9);
    }
    return 0;
}
