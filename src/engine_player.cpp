// engine_player.cpp - player control and shooting: keys to movement, the mouse
// to the world, the energy recharge, and the shots of the player and the drone.
#include "korvel.h"

V2 Normalize(V2 V)
{
    f32 Len = sqrtf(V.x * V.x + V.y * V.y);
    if (Len > 0.0001f)
    {
        f32 Inverse = 1.0f / Len;
        return V2{V.x * Inverse, V.y * Inverse};
    }
    return V;
}

// 0.952 rather than 1 matches the camera's 21 units of depth to its 20 of distance.
V2 ComputeWorldMouseP(const GameInput *Input, const RenderCommands *Commands)
{
    f32 W = (f32)Commands->WindowWidth;
    f32 H = (f32)Commands->WindowHeight;
    f32 Depth = Commands->CameraDistance / 0.952f;
    V2 Result;
    Result.x = (1.0f / Commands->FocalLength) * (Input->MouseP.x - W * 0.5f) * Depth - Commands->CameraOffset.x;
    Result.y = (1.0f / Commands->FocalLength) * (Input->MouseP.y - H * 0.5f) * Depth - Commands->CameraOffset.y;
    return Result;
}

// Right wins over left and down over up; the arrows up and down are not read.
V2 ReadMoveInput(const GameInput *Input)
{
    V2 Move = {0, 0};
    if (Input->KeyA.IsDown || Input->KeyLeft.IsDown)
    {
        Move.x = -1.0f;
    }
    if (Input->KeyD.IsDown || Input->KeyRight.IsDown)
    {
        Move.x = 1.0f;
    }
    if (Input->KeyW.IsDown)
    {
        Move.y = 1.0f;
    }
    if (Input->KeyS.IsDown)
    {
        Move.y = -1.0f;
    }
    if (Move.x != 0.0f && Move.y != 0.0f)
    {
        Move.x *= 0.70710677f;
        Move.y *= 0.70710677f;
    }
    return Move;
}

// The test comes before the addition, so Energy may end up to one step above 100.
void RechargeEnergy(GameState *State, const GameInput *Input)
{
    if (Input->KeyE.IsDown && State->Energy <= 100.0f)
    {
        State->Energy += State->EnergyRecharge;
    }
}

u32 SpawnBullet(GameState *State, V2 From, V2 To, f32 Speed, u32 Group)
{
    V2 Direction = Normalize(To - From);
    if (!isfinite(Direction.x) || !isfinite(Direction.y))
    {
        Direction = V2{0, 0}; // no camera yet, or a target gone astray: launch nothing
    }
    // The bullet's long side points along its flight.
    f32 Angle = ArcTangent2(Direction.y, Direction.x) + 1.5707964f;
    u32 Index = AddBullet(State, From, V2{BulletWidth, BulletHeight}, Angle, Group);
    if (Index)
    {
        State->Entities[Index].Force += Direction * Speed;
    }
    return Index;
}

void PlayShotSound(GameState *State, TransientState *Transient)
{
    u32 Pick = RandomBetween(0, 5, 5);
    if (Transient->Sounds && Pick < Transient->SoundCount)
    {
        PlaySound(&State->Audio, Transient->Sounds + Pick);
    }
}

// A refused bullet makes no sound, but the cadence goes on as if it had flown.
static void Shoot(GameState *State, TransientState *Transient, V2 From, V2 To, f32 Speed, u32 Group)
{
    if (SpawnBullet(State, From, To, Speed, Group))
    {
        PlayShotSound(State, Transient);
    }
}

// The counter keeps its value while the key is up and across restarts.
void PlayerFire(GameState *State, TransientState *Transient, const GameInput *Input, V2 WorldMouseP)
{
    if (!Input->KeySpace.IsDown)
    {
        return;
    }
    if (State->FireCounter == PlayerFireEvery)
    {
        Entity *Player = State->Entities + State->PlayerEntityIndex;
        V2 From = {Player->P.x, Player->P.y + Player->Size.y};
        Shoot(State, Transient, From, WorldMouseP, PlayerShotSpeed, CollisionGroup_PlayerShot);
        State->FireCounter = 0;
    }
    ++State->FireCounter;
}

void DroneFire(GameState *State, TransientState *Transient, u32 DroneIndex)
{
    Entity *Target = FindFirstEntityOfType(State, EntityType_Enemy);
    if (!Target)
    {
        return;
    }
    if (State->DroneFireCounter == DroneFireEvery)
    {
        Shoot(State, Transient, State->Entities[DroneIndex].P, Target->P, DroneShotSpeed, CollisionGroup_DroneShot);
        State->DroneFireCounter = 0;
    }
    ++State->DroneFireCounter;
}
