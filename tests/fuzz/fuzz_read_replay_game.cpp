// fuzz_read_replay_game.cpp - the real game library's code, compiled into the
// replay fuzz target (a unit of its own: the game and the host each have their
// own module data).
#include "korvel.cpp"
