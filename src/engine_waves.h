// engine_waves.h - enemy waves, the enemies' fire, the score, game over and restart.
//
// LiveEnemies holds the enemies of the current wave; LiveEnemyCount is the number
// of occupied slots. A wave is called once the last one is wiped out and
// WaveInterval has passed, and spawns in the next frame.
#pragma once

#include "game_interface.h"

struct GameState;
struct TransientState;
struct RenderCommands;
struct LiveEnemy;

#define WaveLongestInterval 8.0f
#define WaveShortestInterval 4.0f
#define WaveSizeGrowth 5.8f
#define WaveIntervalShrink 0.8f
#define EnemyFireSquareHalfSide 5.0f // enemies shoot inside the 10 x 10 square on the Pillar

enum
{
    EnemyFireEvery = 100, // a LiveEnemy's FireCounter value at which it shoots
};

// KeyR starts a new game after a game over: when Energy is gone, and also while
// IsGameOver holds after KeyE lifted Energy above 0 (otherwise the player is stuck).
// R held, or tapped within the frame, counts.
void RestartAfterGameOver(GameState *State, const GameInput *Input, RenderCommands *Commands);

// Spawns a called wave, or frees the slots of removed enemies and runs the timer.
void UpdateWaves(GameState *State, f32 FrameSeconds);

// The first slot naming the entity, or null.
LiveEnemy *FindLiveEnemySlot(GameState *State, u32 EntityIndex);

// The enemy at EnemyIndex shoots at the Pillar every 100th frame inside the square.
void EnemyFire(GameState *State, TransientState *Transient, u32 EnemyIndex);

// With the game lost: clears the wave and pushes the score screen; else counts
// the seconds alive.
void UpdateGameOver(GameState *State, RenderCommands *Commands, f32 FrameSeconds);

// "next attack in" while no enemy lives and the game runs.
void PushNextAttackLine(GameState *State, RenderCommands *Commands);
