#pragma once
#include <array>
#include <cstdint>

#include <vlm/sim/transport/station_build.hpp>

#include "track_fixture.hpp"

namespace vlm::test {

/// The track map with the ground at level 3 everywhere and station tables that agree with its steps.
/// Orientations 0 and 3 run their stations along +y (the building row beside the track at +x for 0,
/// at -x for 3), 1 and 2 along -x (track at +y for 1, at -y for 2). Station track pieces are 128 + the
/// straight they replace, less 63 (removal gives back the straight), platforms 210, buildings 196..198; a stage adds
/// rows 2..4 (word 0x75), then rows 5..7 (word 0x1D75).
struct StationMap : TrackMap {
    static constexpr std::array<int, 4> along = {3, 5, 5, 3};
    static constexpr std::array<int, 4> across = {1, 3, 7, 5};
    static constexpr std::uint8_t platform = 210;
    static constexpr std::array<std::uint8_t, 5> building = {196, 197, 198, 197, 196};
    static constexpr std::uint16_t first_stage = 0x0075, second_stage = 0x1D75;

    /// The station track piece over a straight.
    static constexpr std::uint8_t station_track(std::uint8_t straight) {
        return static_cast<std::uint8_t>(straight + 63);
    }

    StationMap() {
        network.layers.mh.fill(12);
        auto& t = network.tables;
        for (std::uint32_t o = 0; o < 4; ++o) {
            const auto d = static_cast<std::uint32_t>(along[o]);
            t.set_u8(0x47C6 + o, static_cast<std::uint8_t>(d));
            t.set_u8(0x47C2 + o, static_cast<std::uint8_t>(across[o]));
            t.set_u16(0x47CA + 2 * o, static_cast<std::uint16_t>(0x40 + d % 4));
            t.set_u16(0x47DA + 2 * o, static_cast<std::uint16_t>(0x60 + d % 4));
        }
        for (std::uint32_t type = 0; type < 8; ++type) {
            const auto d = static_cast<std::uint32_t>(along[type & 3]);
            t.set_u8(0x47E2 + type, static_cast<std::uint8_t>(224 + type));
            t.set_u16(0x482A + 2 * type, static_cast<std::uint16_t>(d));
            t.set_u16(0x484A + 2 * type, static_cast<std::uint16_t>(d == 3 ? 8 : 10));
            t.set_u16(0x483A + 2 * type, 9);
            t.set_u16(0x485A + 2 * type, 3);
            for (std::uint32_t i = 0; i < 5; ++i)
                t.set_u8(0x47EE + 5 * type + i, building[i]);
        }
        for (std::uint32_t i = 0; i < 5; ++i) {
            t.set_u8(0x47EE + 5 * 8 + i, station_track(0x43));
            t.set_u8(0x47EE + 5 * 9 + i, platform);
            t.set_u8(0x47EE + 5 * 10 + i, station_track(0x41));
        }
        for (std::uint8_t p = station_track(0x40); p <= station_track(0x43) + 1; ++p)
            kind(p, 1);
        // Stage codes 1..6: build, remove, expand once, expand twice, reduce to once, reduce to none.
        constexpr std::array<std::uint8_t, 7> masks = {0, 0, 0xFF, 0, 0, 0xE0, 0x1C};
        constexpr std::array<std::uint16_t, 7> words = {0, 1, 0, first_stage, second_stage, first_stage, 1};
        for (std::uint32_t code = 0; code < 7; ++code) {
            t.set_u8(0x486A + code, masks[code]);
            t.set_u8(0x4872 + 2 * code, static_cast<std::uint8_t>(words[code]));
            t.set_u8(0x4880 + 2 * code, static_cast<std::uint8_t>(words[code] >> 8));
        }
        // Every tool has eight price variants; word i costs 100 (i + 1).
        for (std::uint32_t tool = 0; tool < 30; ++tool)
            t.set_u16(0x3DC4 + 2 * tool, 8);
        for (std::uint32_t i = 0; i < 82; ++i)
            t.set_u16(0x0F02 + 2 * i, static_cast<std::uint16_t>(100 * (i + 1)));
    }

    /// Five cells of a piece from (x, y) along a direction.
    void row(int x, int y, int dir, std::uint8_t p, int l = level) {
        for (int i = 0; i < 5; ++i) {
            const sim::transport::Cell c = sim::transport::step_cells(network.tables, {x, y}, dir, i);
            put(c.x, c.y, p, l);
        }
    }

    /// A click of the station tool whose building row starts at (x, y) on level `l`.
    static sim::transport::StationRequest click(int x, int y, std::uint32_t type = 0, bool bus = false,
                                                bool remove = false, int l = level) {
        sim::transport::StationRequest r;
        r.bus = bus;
        r.type = type;
        r.remove = remove;
        r.cursor_x = x;
        r.cursor_y = y - 2 * l;
        r.view = l;
        return r;
    }

    /// A station of type 0 at (10, 20..24) level 3 beside its track at x = 11; its record is returned.
    int station(int x = 10, int y = 20) {
        row(x + 1, y, 3, 0x43);
        return sim::transport::station_tool(network, state, click(x, y), true, true).record;
    }
};

} // namespace vlm::test
