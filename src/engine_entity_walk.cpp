// engine_entity_walk.cpp - the walk of frame step 15: bullets that left the sim
// rectangle are removed, the drone and the enemies shoot, and every remaining
// entity but the Pillar (drawn with the background) is pushed by its type.
#include "korvel.h"

void WalkEntities(GameState *State, TransientState *Transient, RenderCommands *Commands, V2 SimMin, V2 SimMax)
{
    // Ground meshes are drawn when near the player as the simulation left it.
    V2 PlayerP = State->Entities[State->PlayerEntityIndex].P;
    for (u32 Index = 1; Index < State->EntityCount; ++Index)
    {
        Entity *E = State->Entities + Index;
        if (E->Type == EntityType_Bullet && !E->Removed && !InRectangle(E->P, SimMin, SimMax))
        {
            RemoveEntity(State, Index);
        }
        if (E->Removed || Index == State->PillarEntityIndex)
        {
            continue;
        }

        switch (E->Type)
        {
        case EntityType_Drone:
            DroneFire(State, Transient, Index);
            break;
        case EntityType_Enemy:
            if (State->IsGameOver)
            {
                continue; // the wave is gone: neither shot nor drawn
            }
            EnemyFire(State, Transient, Index);
            break;
        default:
            break;
        }
        PushEntityPicture(Commands, E, PlayerP);
    }
}
