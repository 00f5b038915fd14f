#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vlm/app/audio/music_source.hpp>
#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

namespace audio {
class AudioService;
}
struct WindowEntry;

/// A volume slider of the Modern page (0 music, 1 effects) in page coordinates: 51 bars and ticks,
/// the value's bar in 187 (204 at 0, 183 while highlighted).
void draw_volume_slider(ui::Canvas& canvas, int which, int value, bool highlighted);
/// The pack after `current` in the list; the first one after none, none after the last or an
/// unlisted one.
std::string next_language_pack(const std::vector<LanguagePackInfo>& packs, const std::string& current);
/// Automatic, then the sources the sound offers (all but automatic need a sound).
std::vector<audio::MusicSource> music_sources(audio::AudioService* audio);
/// The source after `current`, or the first one when it is the last or not offered.
audio::MusicSource next_music_source(const std::vector<audio::MusicSource>& choices, audio::MusicSource current);

namespace factory {

/// The options page: the original rows in Classic at their original size, outside Classic a page
/// of 737 rows with the program's own rows, scrolled when the screen is lower. Every change is
/// applied and saved at once.
class OptionsWindow final : public GameWindow {
public:
    enum class Drop : std::uint8_t { none = 0, format = 1, resolution = 2 };

    Step open(WindowContext& ctx) override;
    Step on_event(WindowContext& ctx, std::uint16_t code) override;
    Step on_wheel(WindowContext& ctx, int steps, render::Point at) override;
    void on_poll(WindowContext& ctx) override;
    void close(WindowContext& ctx) override;
    bool takes_escape() const override;

    void place(WindowContext& ctx);
    void build_rows(WindowContext& ctx);
    void draw(WindowContext& ctx);
    void scroll(WindowContext& ctx, int stops);
    void open_drop(WindowContext& ctx, Drop kind);
    void choose_entry(WindowContext& ctx, int entry);
    Step on_confirm_event(WindowContext& ctx, std::uint16_t code);

    SystemServices* services = nullptr;
    render::Point window_position;
    render::Size window_size;
    bool classic_mode = false;
    bool scrollable = false;
    std::int32_t scroll_offset = 0;
    std::int32_t stop_index = 0;
    std::vector<std::int32_t> scroll_stops;
    render::Framebuffer8 page{{0, 0}};
    formats::R9Fmt page_rows;
    std::vector<std::uint64_t> pressed_buttons;
    std::int32_t hover_slider = -1;
    PressedAreaWatch press_watch;
    std::int32_t drag_slider = -1;
    ui::ScrollColumn page_thumb;
    ui::ScrollColumn list_thumb;
    std::array<render::Rect, 3> list_column{};
    bool confirm_pending = false;
    std::uint64_t display_seen = 0;
    Drop open_list = Drop::none;
    std::vector<render::Size> resolution_list;
    std::int32_t selected_entry = 0;
    std::int32_t first_visible = 0;
    std::int32_t visible_rows = 0;
    render::Point list_position;
    render::Size list_size;

private:
    void make_scroll_stops();
    void draw_page(WindowContext& ctx);
    void draw_confirm(WindowContext& ctx, int seconds);
    void draw_drop(WindowContext& ctx);
    void poll_keys(WindowContext& ctx);
    void poll_thumbs(WindowContext& ctx);
    Step list_event(WindowContext& ctx, std::uint16_t code);
    void change_display(WindowContext& ctx, const DisplayChoice& display);
    void pull_selection_into_view();
    std::size_t entry_count() const;
    ui::ScrollGeometry page_column() const;
    ui::ScrollGeometry list_geometry() const;
    static bool change_volume(int& volume, int value);
};

/// The registry's factory of the options row.
std::unique_ptr<GameWindow> options_window(const WindowEntry& entry);

} // namespace factory

} // namespace vlm::app
