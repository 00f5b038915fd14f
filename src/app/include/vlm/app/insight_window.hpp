#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vlm/app/insight_tables.hpp>
#include <vlm/app/insights.hpp>
#include <vlm/app/language.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::ui {
class Desktop;
}

namespace vlm::app {

/// The page of the insight window.
enum class InsightKind : std::uint8_t { vehicles = 0, stations = 1, history = 2 };

/// A map place chosen in an insight list.
struct InsightJump {
    enum What : std::uint8_t { vehicle = 0, station = 1, bus_stop = 2 };
    std::uint8_t what = vehicle;
    std::size_t index = 0; ///< the vehicle slot, or the row of the station or bus-stop table
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    bool operator==(const InsightJump&) const = default;
};

/// The insight window's hit codes.
namespace insight_code {
inline constexpr std::uint16_t scroll_up = ui::list_scroll_up_code;
inline constexpr std::uint16_t scroll_down = ui::list_scroll_down_code;
inline constexpr std::uint16_t close = 1102;
inline constexpr std::uint16_t first_sort = 3000;
inline constexpr std::uint16_t first_row = 3100;
inline constexpr std::uint16_t first_curve = 3300;
inline constexpr std::uint16_t first_range = 3310;
} // namespace insight_code

/// The vehicle list, the station list and the history graph of the running game in one modern
/// window drawn straight onto the desktop. The lists and samples are snapshots taken when it opens;
/// it keeps its own hit list and polls the desktop itself, so that the application only feeds it
/// the frame and centres the map on the place a chosen row answers.
class InsightWindow {
public:
    static constexpr std::int32_t background_id = 2264;
    static constexpr std::int32_t window_width = 616;
    static constexpr std::int32_t history_height = 344;
    static constexpr std::int32_t row_height = 16;
    static constexpr std::size_t curve_count = 4;
    static constexpr std::size_t range_count = 3;

    /// Closes an open window first; false (and closed) when the desktop has no background slot free.
    /// Without a network the list pages open empty.
    bool open(ui::Desktop& desktop, Language language, InsightKind kind, const sim::GameState& state,
              const sim::transport::Network* network, const Insights& insights, sim::Currency currency);
    void close(ui::Desktop& desktop);
    /// One hit code; a chosen row closes the window and answers its place.
    std::optional<InsightJump> activate(ui::Desktop& desktop, std::uint16_t code);
    /// Sorts ascending by a new column and flips the direction of the current one; the caller redraws.
    void sort_by(std::size_t column);
    /// The frame's keys, the scroll column and the pointer.
    std::optional<InsightJump> update(ui::Desktop& desktop);
    void wheel(ui::Desktop& desktop, int amount);
    void scroll(ui::Desktop& desktop, std::int64_t delta);
    void draw(ui::Desktop& desktop);

    std::size_t row_count() const;
    std::size_t column_count() const;
    /// The cell texts of a row of the list page, in the game character set, before they are cut
    /// to their columns.
    std::vector<std::string> cells(std::size_t row) const;

    bool is_open = false;
    Language language = Language::de;
    sim::Currency currency = sim::Currency::dm;
    InsightKind kind = InsightKind::vehicles;
    std::vector<VehicleRow> vehicle_rows;
    std::vector<StationRow> station_rows;
    std::vector<InsightSample> samples;
    std::size_t sort_column = 0;
    bool descending = false;
    std::uint8_t curve = static_cast<std::uint8_t>(InsightCurve::cash);
    std::uint8_t range = static_cast<std::uint8_t>(InsightRange::all);
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = window_width;
    std::int32_t height = 0;
    std::size_t first_row = 0;
    std::size_t visible_rows = 0;
    std::vector<ui::HitEntry> hits;
    ui::ScrollGeometry scroll_rects;
    ui::ScrollColumn scroll_state;

private:
    void draw_list(ui::Desktop& desktop);
};

/// The line as far as it fits `width` pixels of the game font, ending in ".." where it was cut.
std::string fitted_game_text(std::string line, std::int32_t width);

/// One of a page's two help lines (0 or 1) for the game font: the currency's name for DM, in the
/// game character set and upper case.
std::string insight_help_line(InsightKind kind, int line, Language language, sim::Currency currency);

/// The history page inside the window at `at`: curve and range buttons (their hits appended to
/// `hits`), the plot and, when the desktop has the game font, its value and date labels.
void draw_insight_history(ui::Desktop& desktop, std::vector<ui::HitEntry>& hits, render::Point at, Language language,
                          std::span<const InsightSample> samples, InsightCurve curve, InsightRange range);

} // namespace vlm::app
