#pragma once
#include <cstdint>
#include <string_view>

namespace vlm::sim::economy {

/// Why a game was lost, from the second value of its lost event: 0 bankrupt, 1 the year rolled over,
/// 2 a hostile takeover, 3 a mod's game-end check.
std::string_view loss_reason_text(std::int32_t reason);

} // namespace vlm::sim::economy
