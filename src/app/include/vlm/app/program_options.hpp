#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::app::program {

/// A game date of "--replay-at".
struct ReplayDate {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    bool operator==(const ReplayDate&) const = default;
};

/// The parsed command line of the game program: filled once by parse_options, then only read.
/// An empty path or text means the option was not given.
struct Options {
    std::filesystem::path data;
    std::vector<std::filesystem::path> imports;
    bool no_audio = false;
    bool no_videos = false;
    bool reset_settings = false;
    bool no_intro = false;
    bool editor = false;
    std::filesystem::path editor_folder;
    std::filesystem::path save_as;
    std::filesystem::path editor_script;
    std::optional<std::int32_t> ui_scale; ///< 0 automatic, else 75..250
    std::optional<bool> editor_expert;
    std::filesystem::path user_dir;
    std::string new_game;
    std::uint32_t load_slot = 0;
    std::uint32_t save_slot = 0;
    std::filesystem::path replay;
    std::optional<ReplayDate> replay_at;
    std::optional<std::int32_t> speed;
    std::filesystem::path shot;
    std::filesystem::path window_shot;
    std::filesystem::path game_script;
    std::vector<std::uint16_t> press; ///< button event codes in order
    std::string view;
    std::string press_window;
    std::uint64_t frames = 0; ///< 0: no limit
    std::uint64_t bench_frames = 0;
    std::int32_t zoom = 0;
    std::int32_t fps = 60;
    render::Size window; ///< 0 x 0: automatic
    bool fullscreen = false;
    bool classic = false;
    bool no_news_anims = false;
    bool headless = false;
    std::string log_level;
    std::filesystem::path log_file;
    std::filesystem::path crash_dir;
};

/// One name that "--press" takes as a button, with the event code it delivers.
struct PressButton {
    std::string_view name;
    std::uint16_t code = 0;
};
/// The buttons of "--press" in the order they are searched.
std::span<const PressButton> press_buttons();

/// Fills `options` (default-constructed by the caller) from the arguments after the program name.
/// Empty: go on. A value: end now with that exit code (0 after help or version, 2 after a usage
/// error, whose message and the usage text went to standard error). `out` and `err` stand for
/// standard output and standard error.
std::optional<std::int32_t> parse_options(std::span<const std::string_view> arguments, Options& options,
                                          std::FILE* out = stdout, std::FILE* err = stderr);

/// The videos a run may play: the CD's videos unless headless or "--no-videos"; the intro as well
/// unless "--no-intro" or a start action ("--new-game", "--load", "--replay", "--frames",
/// "--bench-frames") was given.
struct VideoRun {
    bool videos = false;
    bool intro = false;
    bool operator==(const VideoRun&) const = default;
};
VideoRun video_run(const Options& options);

/// The usage text, in one write.
void write_usage(std::FILE* stream);
/// The usage text itself.
std::string_view usage_text();

} // namespace vlm::app::program
