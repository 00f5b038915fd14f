// The twin's small station clicked on the map and grown through its window's EXPAND button under the
// larger country stations: the map the game draws shows the corrected pieces, while the game itself,
// its hash and its save keep the pieces the station was built with.
#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/station_build.hpp>
#include <vlm/world/map_data.hpp>

#include "pointer_play.hpp"
#include "twin_game.hpp"
#include "vehicle_fixture.hpp"

namespace vlm {
namespace {

namespace transport = sim::transport;
using test::click_at;

class CountryStationPlay : public test::PointerPlayFixture {
protected:
    transport::Network& network() { return *game->session->network(); }

    /// Where the pointer finds `code` in the topmost modal window, if anywhere.
    std::optional<render::Point> modal_find(std::uint32_t code) const {
        const app::GameWindow* top = game->window_manager->top_modal();
        if (top == nullptr) return std::nullopt;
        std::vector<const std::vector<ui::HitEntry>*> lists;
        for (const auto& hits : top->hit_lists())
            lists.push_back(&hits);
        return test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = ui::find_hit(lists, p, top->origin);
            return hit.found && hit.id == code;
        });
    }

    static constexpr int level = test::VehicleMap::level;
};

TEST_F(CountryStationPlay, ExpandedSmallStationIsDrawnWithItsCorrections) {
    const sim::OptionInfo* larger = sim::find_option("tweak.larger_country_station");
    ASSERT_NE(larger, nullptr);
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const bool on : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << test::window_name(size) << (on ? ", larger" : ", plain") << " country stations");
            ASSERT_NO_FATAL_FAILURE(start(size));
            if (on) {
                ASSERT_EQ(game->session->change_rule(*larger, 1).code, sim::cmd::Code::ok);
            }
            // Building pieces the corrections cover: the platform row of the grown station then
            // mirrors the building row.
            constexpr std::array<std::uint8_t, 5> pieces = {200, 201, 202, 201, 200};
            for (std::uint32_t type = 0; type < 8; ++type)
                for (std::uint32_t i = 0; i < 5; ++i)
                    network().tables.set_u8(0x47EE + 5 * type + i, pieces[i]);

            // A click on the station's building opens its window.
            const auto [sx, sy] = cli::test::station_cell();
            game->centre_main_view(sx, sy, level);
            window->frames(2);
            play(fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", sx, sy, level) + "\n");
            ASSERT_TRUE(game->window_manager->is_open("station_window"));
            const std::optional<render::Point> expand = modal_find(1002);
            if (!on) {
                // The small station's own window has no stage buttons, and the map is the game's.
                EXPECT_FALSE(expand);
                EXPECT_TRUE(transport::country_station_edits(network()).empty());
                save::SaveSet own;
                save::store_map_layers(network().layers, own);
                const world::MapData map = game->session->current_map();
                EXPECT_EQ(map.files.mb, own.file(save::SaveFile::mb));
                EXPECT_EQ(map.files.mr, own.file(save::SaveFile::mr));
                EXPECT_EQ(map.files.db, own.file(save::SaveFile::db));
                EXPECT_EQ(map.files.dr, own.file(save::SaveFile::dr));
                continue;
            }
            ASSERT_TRUE(expand);
            play(click_at(*expand));
            EXPECT_FALSE(game->window_manager->is_open("station_window"));
            ASSERT_EQ(transport::stage_word(network(), 0), transport::country_stage_word);
            // A station track in the special column's track row, which the picture draws as the
            // plain piece before it.
            const auto [tx, ty] = cli::test::loop_cell(cli::test::Loop{}, cli::test::station_track_row, 0);
            ASSERT_TRUE(network().layers.set_track_sprite(tx, ty, level, 129));

            const std::vector<transport::CellEdit> edits = transport::country_station_edits(network());
            EXPECT_NE(std::find(edits.begin(), edits.end(), transport::CellEdit{tx, ty, level, 255, 128}), edits.end());
            ASSERT_TRUE(std::any_of(edits.begin(), edits.end(), [](const auto& e) { return e.catalogue != 255; }));

            const transport::MapLayers before = network().layers;
            const std::string hash = game->session->state_hash();
            const world::MapData map = game->session->current_map();
            const std::filesystem::path saved = user_.path() / fmt::format("SAVE{}", size.width);
            ASSERT_TRUE(game->session->save(saved).problems.empty());
            const world::MapData stored = world::MapData::load(saved);
            // Edits of one cell are applied in order: the last one is what the picture shows.
            const auto shown = [&](std::size_t i, bool catalogue) {
                const transport::CellEdit& e = edits[i];
                if (catalogue ? e.catalogue == 255 : e.track < 0) return false;
                return std::none_of(edits.begin() + static_cast<std::ptrdiff_t>(i) + 1, edits.end(),
                                    [&](const auto& later) {
                                        return later.x == e.x && later.y == e.y && later.level == e.level &&
                                               (catalogue ? later.catalogue != 255 : later.track >= 0);
                                    });
            };
            bool differs = false;
            for (std::size_t i = 0; i < edits.size(); ++i) {
                const transport::CellEdit& e = edits[i];
                SCOPED_TRACE(testing::Message() << "cell (" << e.x << ", " << e.y << ") level " << e.level);
                if (shown(i, true)) {
                    const std::uint8_t kept = network().layers.catalogue_byte(e.x, e.y, e.level);
                    EXPECT_EQ(map.cell_type_entry(map.cell_type(e.x, e.y), e.level), e.catalogue);
                    EXPECT_EQ(stored.cell_type_entry(stored.cell_type(e.x, e.y), e.level), kept);
                    differs |= kept != e.catalogue;
                }
                if (shown(i, false)) {
                    const std::uint8_t kept = network().layers.track_byte(e.x, e.y, e.level);
                    EXPECT_EQ(map.track_entry(map.track_index(e.x, e.y), e.level), e.track);
                    EXPECT_EQ(stored.track_entry(stored.track_index(e.x, e.y), e.level), kept);
                    differs |= kept != e.track;
                }
            }
            EXPECT_TRUE(differs);
            EXPECT_EQ(map.track_entry(map.track_index(tx, ty), level), 128);
            // The corrections are the picture's alone.
            EXPECT_TRUE(network().layers == before);
            EXPECT_EQ(game->session->state_hash(), hash);
        }
}

} // namespace
} // namespace vlm
