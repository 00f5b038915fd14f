#pragma once
// The game state lives in its own header so that the models and the economy can use it without
// the simulation object, which builds on them.
#include <vlm/sim/game_state.hpp>
