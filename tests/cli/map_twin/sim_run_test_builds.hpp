#pragma once
// The map run of the test program recognises the twin's program file beside the real builds.
#include "twin_game.hpp"
