#pragma once
#include <cstddef>
#include <cstdint>

#include <vlm/sim/game_state.hpp>

namespace vlm::sim {

/// What the subsidiaries window shows, kept in the game state's four carried words so that a save
/// keeps it with the game: the category (0..20), the selected line (0..6), the market flag (not 0:
/// the offers on the market) and the view (0..2). Only that window reads and writes them.
enum class SubsidiaryChoice : std::size_t { category = 0, row = 1, market = 2, view = 3 };

inline std::int16_t& subsidiary_choice(GameState& state, SubsidiaryChoice which) {
    return state.carried_words[static_cast<std::size_t>(which)];
}

} // namespace vlm::sim
