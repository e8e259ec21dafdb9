// engine_waves.cpp - waves and their timer, the enemies' fire, the score screen
// and the restart.
#include "korvel.h"
#include <stdio.h>

static V4 ScoreTextColor = {0.8f, 0.9f, 0.8f, 1.0f};

static bool IsLost(GameState *State)
{
    return State->Energy <= 0.0f || State->IsGameOver;
}

void RestartAfterGameOver(GameState *State, const GameInput *Input, RenderCommands *Commands)
{
    if (!IsDownOrTapped(Input->KeyR) || !IsLost(State))
    {
        return;
    }
    State->IsGameOver = 0;
    State->Energy = 100.0f;
    State->WaveSizeBonus = 0;
    State->WaveInterval = 0;
    State->WaveIntervalCut = 0;
    State->EnemiesDestroyed = 0;
    State->SecondsAlive = 0;
    State->WaveTimer = 0;
    Commands->TimeScale = 1.0f;
}

// A slot's enemy is gone once removed. A removed enemy's entity slot can be taken
// by a bullet before the sweep sees it, so a slot naming anything but an enemy is
// gone too (enemies are only created while every slot is free).
static bool SlotEnemyGone(GameState *State, LiveEnemy *Slot)
{
    Entity *E = State->Entities + Slot->EntityIndex;
    return E->Removed || E->Type != EntityType_Enemy;
}

// Larger waves than the slots hold are cut to what fits, and an enemy the entity
// table refuses takes no slot, so LiveEnemyCount always counts real enemies.
static void SpawnWave(GameState *State)
{
    f32 Interval = WaveLongestInterval - State->WaveIntervalCut;
    Interval = Interval < WaveShortestInterval ? WaveShortestInterval : Interval;
    Interval = Interval > WaveLongestInterval ? WaveLongestInterval : Interval;
    State->WaveInterval = Interval;

    i32 Size = (i32)(RandomUnit() * 10.0f + State->WaveSizeBonus);
    Size = Size > MaxLiveEnemyCount ? MaxLiveEnemyCount : Size;
    u32 Placed = 0;
    if (Size > 0)
    {
        i32 Half = Size / 2;
        for (i32 Index = 0; Index < Size; ++Index)
        {
            // Two groups at heights 10 to 14: left of the Pillar first, then right.
            f32 R = RandomUnit() * 4.0f;
            V2 P = Index <= Half ? V2{R - 10.0f, R + 10.0f} : V2{R + 10.0f, R + 10.0f};
            u32 Enemy = AddEnemy(State, P, V2{0.2f, 0.2f});
            if (Enemy)
            {
                State->LiveEnemies[Placed++] = LiveEnemy{Enemy, 0};
            }
        }
    }
    State->LiveEnemyCount = Placed;
    State->WavePending = 0;
    State->WaveSizeBonus += WaveSizeGrowth;
    State->WaveIntervalCut += WaveIntervalShrink;
}

static void SweepWave(GameState *State, f32 FrameSeconds)
{
    for (u32 Index = 0; Index < MaxLiveEnemyCount; ++Index)
    {
        LiveEnemy *Slot = State->LiveEnemies + Index;
        if (Slot->EntityIndex && SlotEnemyGone(State, Slot))
        {
            *Slot = LiveEnemy{};
            --State->LiveEnemyCount;
        }
    }
    if (State->LiveEnemyCount == 0)
    {
        if (State->WaveTimer >= State->WaveInterval)
        {
            State->WavePending = 1;
            State->WaveTimer = 0;
        }
        State->WaveTimer += FrameSeconds;
    }
}

void UpdateWaves(GameState *State, f32 FrameSeconds)
{
    if (State->LiveEnemyCount == 0 && State->WavePending && !State->IsGameOver)
    {
        SpawnWave(State);
    }
    else
    {
        SweepWave(State, FrameSeconds);
    }
}

LiveEnemy *FindLiveEnemySlot(GameState *State, u32 EntityIndex)
{
    for (u32 Index = 0; Index < MaxLiveEnemyCount; ++Index)
    {
        if (State->LiveEnemies[Index].EntityIndex == EntityIndex)
        {
            return State->LiveEnemies + Index;
        }
    }
    return 0;
}

// Borders of the square included; outside it the counter stands still.
void EnemyFire(GameState *State, TransientState *Transient, u32 EnemyIndex)
{
    LiveEnemy *Slot = FindLiveEnemySlot(State, EnemyIndex);
    if (!Slot)
    {
        return; // an enemy outside the wave's list has no cadence to keep
    }
    V2 P = State->Entities[EnemyIndex].P;
    V2 Pillar = State->Entities[State->PillarEntityIndex].P;
    f32 Half = EnemyFireSquareHalfSide;
    if (P.x < Pillar.x - Half || P.x > Pillar.x + Half || P.y < Pillar.y - Half || P.y > Pillar.y + Half)
    {
        return;
    }
    if (Slot->FireCounter == EnemyFireEvery)
    {
        if (SpawnBullet(State, P, Pillar, EnemyShotSpeed, CollisionGroup_EnemyShot))
        {
            PlayShotSound(State, Transient);
        }
        Slot->FireCounter = 0;
    }
    ++Slot->FireCounter;
}

// The remaining enemies vanish without a score.
static void ClearWave(GameState *State)
{
    for (u32 Index = 0; Index < MaxLiveEnemyCount; ++Index)
    {
        LiveEnemy *Slot = State->LiveEnemies + Index;
        if (Slot->EntityIndex)
        {
            if (!SlotEnemyGone(State, Slot))
            {
                RemoveEntity(State, Slot->EntityIndex);
            }
            *Slot = LiveEnemy{};
        }
    }
    State->LiveEnemyCount = 0;
}

static void PushScoreText(RenderCommands *Commands, const char *Text, f32 X, f32 Y, u32 FontSlot)
{
    PushText(Commands, Text, V2{X, Y}, 1.0f, Commands->Fonts + FontSlot, &ScoreTextColor);
}

// IsGameOver also keeps the screen up after KeyE lifted Energy above 0, so the
// player is still told to press R.
void UpdateGameOver(GameState *State, RenderCommands *Commands, f32 FrameSeconds)
{
    if (!IsLost(State))
    {
        State->SecondsAlive += FrameSeconds;
        return;
    }
    ClearWave(State);
    State->IsGameOver = 1;

    char Destroyed[16];
    char Seconds[16];
    snprintf(Destroyed, sizeof(Destroyed), "%5u\n", State->EnemiesDestroyed);
    snprintf(Seconds, sizeof(Seconds), "%5u\n", (u32)State->SecondsAlive);
    PushScoreText(Commands, "GAME OVER", -80, 110, 1);
    PushScoreText(Commands, "enemies destroyed: ", -100, 82, 0);
    PushScoreText(Commands, Destroyed, 70, 82, 0);
    PushScoreText(Commands, "seconds alive: ", -100, 62, 0);
    PushScoreText(Commands, Seconds, 70, 62, 0);
    PushScoreText(Commands, "press R to try again", -80, 32, 0);
}

// The wait is truncated toward zero; the fraction of a frame by which the timer
// may pass the interval shows as 0, never as a wrapped negative.
void PushNextAttackLine(GameState *State, RenderCommands *Commands)
{
    if (State->LiveEnemyCount != 0 || State->IsGameOver)
    {
        return;
    }
    i32 Wait = (i32)(State->WaveInterval - State->WaveTimer);
    char Line[48];
    snprintf(Line, sizeof(Line), "next attack in: %u seconds\n", (u32)(Wait < 0 ? 0 : Wait));
    PushScoreText(Commands, Line, -100, 0, 0);
}
