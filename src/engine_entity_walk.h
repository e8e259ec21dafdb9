// engine_entity_walk.h - the frame's walk over the entity table after the
// simulation step: spent bullets, the drone's and the enemies' fire, and each
// entity's picture.
#pragma once

#include "game_interface.h"

struct GameState;
struct TransientState;
struct RenderCommands;

// Visits entities 1 to EntityCount - 1, re-reading the count after each one, so the
// shots fired during the walk are visited too. SimMin and SimMax are the frame's
// sim rectangle, borders inside.
void WalkEntities(GameState *State, TransientState *Transient, RenderCommands *Commands, V2 SimMin, V2 SimMax);
