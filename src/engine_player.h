// engine_player.h - the player's controls and every shot of the game: the mouse in
// world units, the movement input, the energy recharge, the player's and the
// drone's fire, and SpawnBullet, through which the enemies shoot as well.
#pragma once

#include "game_interface.h"

struct GameState;
struct TransientState;
struct RenderCommands;

#define PlayerShotSpeed 300.0f
#define DroneShotSpeed 160.0f
#define EnemyShotSpeed 200.0f
#define BulletWidth 0.05f
#define BulletHeight 0.1f

enum
{
    PlayerFireEvery = 6,   // FireCounter value at which the player shoots
    DroneFireEvery = 110,  // DroneFireCounter value at which the drone shoots
};

// v over its length, or v unchanged when the length is 0.0001 or less.
V2 Normalize(V2 V);

// The mouse in world units, through the camera values the game stored in
// Commands during the previous frame (not finite before the first camera).
V2 ComputeWorldMouseP(const GameInput *Input, const RenderCommands *Commands);

// -1, 0 or +1 per axis from the movement keys; diagonals scaled to unit length.
V2 ReadMoveInput(const GameInput *Input);

// KeyE adds EnergyRecharge in every frame that starts with Energy at or below 100.
void RechargeEnergy(GameState *State, const GameInput *Input);

// A bullet from From towards To, launched with Speed. Returns its index, or 0 when
// the entity table refused it. An aim that is not finite launches no force.
u32 SpawnBullet(GameState *State, V2 From, V2 To, f32 Speed, u32 Group);

// One of the five shot sounds, picked at random; silent when the sounds are absent.
void PlayShotSound(GameState *State, TransientState *Transient);

// KeySpace: the player's cadence, a shot at WorldMouseP every 6th frame held.
void PlayerFire(GameState *State, TransientState *Transient, const GameInput *Input, V2 WorldMouseP);

// The drone at DroneIndex fires at the lowest-indexed live enemy every 110th frame
// in which one lives; with none its counter stands still.
void DroneFire(GameState *State, TransientState *Transient, u32 DroneIndex);
