// The command mix of the editor's targets: every command family of `map edit` scripts (catalogue,
// subsidiaries, terrain, raw track, portals, stop names, junctions, towers, vehicles, Super
// Projects), read from the input, and the promises every command keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/document.hpp>

#include "fuzz_support.hpp"

namespace vlm::fuzz {

namespace editor = vlm::editor;

inline editor::Command next_command(Reader& in) {
    static constexpr const char* tools[] = {"raise", "lower", "level", "smooth", "set", "water"};
    switch (in.byte() % 17) {
    case 0: {
        editor::Stack stack;
        for (auto& b : stack)
            b = in.byte() % 3 == 0 ? 255 : in.byte();
        std::string text = editor::stack_hex(stack);
        if (in.byte() % 16 == 0) text.pop_back();
        return editor::SetCellStack{in.coordinate(), in.coordinate(), text};
    }
    case 1:
        return editor::SetCropStage{in.coordinate(), in.coordinate(), in.byte() % 6 - 1};
    case 2:
        return editor::SetMaterialPile{in.coordinate(), in.coordinate(), in.byte() % 14 - 1, in.byte() % 6 - 1};
    case 3:
        return editor::PlaceFactory{in.coordinate(), in.coordinate(), in.byte() % 3};
    case 4:
        return editor::AddSubsidiary{in.byte() % 23 - 1, in.coordinate(), in.coordinate()};
    case 5:
        return editor::RemoveSubsidiary{in.byte() % 23 - 1, in.coordinate(), in.coordinate()};
    case 7:
        return editor::SetPortal{in.coordinate(), in.coordinate(), in.byte() % 14 - 1, in.byte() % 3};
    case 8: {
        // Mostly junction pieces, so that the record tables fill and empty.
        const std::uint8_t pick = in.byte();
        const std::int32_t sprite = pick % 4 == 0   ? 0x8E
                                    : pick % 4 == 1 ? 0x50 + pick % 16
                                    : pick % 4 == 2 ? 255
                                                    : in.byte();
        return editor::SetTrackPiece{in.coordinate(), in.coordinate(), in.byte() % 14 - 1, sprite};
    }
    case 9: {
        std::string name;
        for (int i = in.byte() % 20; i > 0; --i)
            name.push_back(static_cast<char>(in.byte()));
        return editor::SetStopName{in.byte() % 3, in.byte() % 62 - 1, name};
    }
    case 10:
        return editor::RepairJunctions{};
    case 11:
        return editor::SetTower{in.coordinate(), in.coordinate(), 0x94 + in.byte() % 22, in.byte() % 9,
                                in.byte() % 9,   in.byte() % 3,   in.byte() % 3};
    case 12:
        return editor::RemoveTower{in.coordinate(), in.coordinate()};
    case 13:
        return editor::SetJunctionChoice{in.coordinate(),    in.coordinate(), in.byte() % 14 - 1,
                                         in.byte() % 64 - 1, in.byte() % 5,   in.byte() % 5};
    case 14:
        return editor::SetVehicleName{in.byte() % 64 - 1, std::string(in.byte() % 20, 'A')};
    case 15:
        return editor::SetSuperProject{in.byte() % 3,   in.byte() % 3, in.coordinate(),
                                       in.coordinate(), in.byte() % 4, in.byte() % 2 == 0 ? in.byte() : 257};
    case 16:
        return editor::ClearSuperProject{in.byte() % 3};
    default:
        return editor::TerrainEdit{tools[in.byte() % 6], in.coordinate(), in.coordinate(), in.byte() % 10,
                                   in.byte() % 18,       in.byte() % 66,  in.byte() % 2};
    }
}

/// Runs up to 24 commands from the input: none throws, and a refused one leaves every file of the
/// document and its history as they were. On a map read from outside (`opened`), the first command
/// recounts use counters that differ from the map's cells and keeps that as its step, refused or not.
inline void run_commands(editor::Document& doc, Reader& in, bool opened = false) {
    for (int n = 0; n < 24 && in.more(); ++n) {
        const editor::Command command = next_command(in);
        const std::string before = doc.hash();
        const std::size_t steps = doc.history().steps().size();
        const editor::Result result = doc.execute(command);
        if (!result.ok()) {
            check(!result.message.empty());
            if (opened && n == 0) continue;
            check(doc.hash() == before);
            check(doc.history().steps().size() == steps);
        }
    }
}

} // namespace vlm::fuzz
