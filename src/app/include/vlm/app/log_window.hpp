#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

/// One line of the log window's list.
struct LogLine {
    std::uint64_t entry = 0; ///< index of its entry in the log
    bool first = false;      ///< the first line of its entry
    std::string text;
};

/// The running game's message log over the game screen, newest entry first, filtered by kind;
/// clicking an entry that has a place closes the window and hands the place to `jump`. It keeps
/// its own background and input.
class LogWindow {
public:
    static constexpr std::int32_t background_id = 2262;
    static constexpr std::uint16_t filter_code = 1300; ///< + kind
    static constexpr std::uint16_t ok_code = 1305;
    static constexpr std::uint16_t up_code = 1306;
    static constexpr std::uint16_t down_code = 1307;
    static constexpr std::uint16_t row_code = 1400; ///< + row on screen

    /// The log must outlive the open window; false when no background slot was free.
    bool open(ui::Desktop& desktop, Language language, const MessageLog& log, std::function<void(const LogSite&)> jump);
    void close(ui::Desktop& desktop);
    void update(ui::Desktop& desktop);
    /// Positive steps (away from the user) scroll up.
    void wheel(ui::Desktop& desktop, int steps);
    void scroll(ui::Desktop& desktop, std::int64_t lines_by);
    void set_filter(ui::Desktop& desktop, std::uint8_t mask);
    /// Acts on the line shown in that row; true when it jumped.
    bool pick(ui::Desktop& desktop, std::uint64_t row);
    void redraw(ui::Desktop& desktop);
    void rebuild_lines();
    /// The line shown in that row, if any.
    const LogLine* visible_line(std::uint64_t row) const;

    bool is_open = false;
    Language language = Language::de;
    const MessageLog* log = nullptr;
    std::function<void(const LogSite&)> jump;
    std::uint8_t kinds = all_log_kinds;
    std::vector<LogLine> lines;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t top = 0;
    std::uint64_t visible = 1;
    std::vector<ui::HitEntry> hits;
    ui::ScrollGeometry column_rects;
    ui::ScrollColumn column;
};

/// The entry's text wrapped at 46 characters, at most three lines, at least one.
std::vector<LogLine> build_log_lines(const LogEntry& entry, std::uint64_t index);
/// A message box's speaker as the log's speaker column shows it: without its colon, a known title
/// by its short name, at most 12 characters.
std::string log_speaker_name(std::string_view speaker, Language language);
/// Who speaks for an entry of that kind without a speaker of its own.
std::string kind_speaker_name(LogKind kind, Language language);

} // namespace vlm::app
