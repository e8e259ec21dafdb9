// engine_entity.cpp - creating, finding and removing entities; the volume pool;
// chunk lookup and storage.
#include "korvel.h"

// Takes the lowest removed slot, else the next unused one; false when the table is full.
static bool TakeEntitySlot(GameState *State, u32 *Index)
{
    if (State->FreeEntityCount == 0)
    {
        if (State->EntityCount >= MaxEntityCount)
        {
            LogRefusal(GameRefusal_EntityTableFull);
            return false;
        }
        *Index = State->EntityCount++;
        return true;
    }

    *Index = State->FirstFreeEntityIndex;
    --State->FreeEntityCount;
    if (State->FreeEntityCount != 0)
    {
        for (u32 Next = *Index + 1; Next < State->EntityCount; ++Next)
        {
            if (State->Entities[Next].Removed)
            {
                State->FirstFreeEntityIndex = Next;
                break;
            }
        }
    }
    return true;
}

// Returns 0 when the table is full; 0 is otherwise only ever the null entity's
// index, taken by the first call on an empty table.
u32 AddEntity(GameState *State, EntityType Type)
{
    u32 Index;
    if (!TakeEntitySlot(State, &Index))
    {
        return 0;
    }
    Entity *E = State->Entities + Index;
    *E = Entity{};
    E->Type = Type;
    return Index;
}

bool HasFreeEntitySlot(GameState *State)
{
    return State->FreeEntityCount != 0 || State->EntityCount < MaxEntityCount;
}

bool HasFreeCollisionVolume(GameState *State)
{
    return State->FirstFreeCollisionVolume || State->CollisionVolumeCount < MaxCollisionVolumeCount;
}

CollisionVolume *AllocateCollisionVolume(GameState *State)
{
    CollisionVolume *Volume = State->FirstFreeCollisionVolume;
    if (Volume)
    {
        State->FirstFreeCollisionVolume = Volume->Next;
    }
    else if (State->CollisionVolumeCount < MaxCollisionVolumeCount)
    {
        Volume = State->CollisionVolumes + State->CollisionVolumeCount++;
    }
    else
    {
        LogRefusal(GameRefusal_VolumePoolEmpty);
        return 0;
    }
    Volume->Next = 0;
    Volume->Offset = V2{0, 0};
    Volume->Rotation = 0;
    return Volume;
}

void FreeCollisionVolumes(GameState *State, CollisionVolume *Volumes)
{
    CollisionVolume *Volume = Volumes;
    while (Volume)
    {
        CollisionVolume *Next = Volume->Next;
        Volume->Next = State->FirstFreeCollisionVolume;
        State->FirstFreeCollisionVolume = Volume;
        Volume = Next;
    }
}

struct EntityKind
{
    f32 Mass;
    f32 StaticFriction;
    f32 DynamicFriction;
    u8 Static;
    u8 Collides;
};

// Physical values by EntityType.
static const EntityKind EntityKinds[] = {
    {0.0f, 0.0f, 0.0f, 0, 0},   // Null
    {0.5f, 0.05f, 0.1f, 0, 1},  // Player
    {0.3f, 0.05f, 0.0f, 0, 1},  // Drone
    {0.2f, 0.0f, 0.0f, 0, 1},   // Enemy
    {0.8f, 0.0f, 0.0f, 0, 1},   // Bullet
    {1.0f, 0.0f, 0.0f, 1, 1},   // Block
    {1.0f, 0.1f, 0.5f, 1, 1},   // Ground
    {1.0f, 0.0f, 0.0f, 0, 0},   // Camera
};

// The common part of every creator: a slot at P with the kind's physical values.
// Refuses (returns 0) when the table is full, or when the entity needs a box from
// the pool and none is left, so no entity is made without its box.
static u32 AddKindEntity(GameState *State, EntityType Type, V2 P, bool NeedsVolume)
{
    if (NeedsVolume && !HasFreeCollisionVolume(State))
    {
        LogRefusal(GameRefusal_VolumePoolEmpty);
        return 0;
    }
    u32 Index = AddEntity(State, Type);
    if (Index == 0)
    {
        return 0;
    }
    Entity *E = State->Entities + Index;
    const EntityKind *Kind = EntityKinds + Type;
    E->P = P;
    E->Mass = Kind->Mass;
    E->StaticFriction = Kind->StaticFriction;
    E->DynamicFriction = Kind->DynamicFriction;
    E->Static = Kind->Static;
    E->Collides = Kind->Collides;
    return Index;
}

// An entity whose one box is its own size, turned by Rotation.
static u32 AddBoxEntity(GameState *State, EntityType Type, V2 P, V2 Size, f32 Rotation)
{
    u32 Index = AddKindEntity(State, Type, P, true);
    if (Index)
    {
        Entity *E = State->Entities + Index;
        E->Size = Size;
        E->Inertia = E->Mass * (Size.x * Size.x + Size.y * Size.y) / 12.0f;
        E->Volumes = AllocateCollisionVolume(State);
        E->Volumes->Dim = Size;
        E->Volumes->Rotation = Rotation;
    }
    return Index;
}

void AddPlayer(GameState *State, V2 P, V2 Size)
{
    u32 Index = AddBoxEntity(State, EntityType_Player, P, Size, 0.0f);
    if (Index)
    {
        State->ControlledEntityIndex = Index;
    }
}

void AddDrone(GameState *State, V2 P, V2 Size)
{
    AddBoxEntity(State, EntityType_Drone, P, Size, 0.0f);
}

u32 AddBlock(GameState *State, V2 P, V2 Size, u32 Group)
{
    u32 Index = AddBoxEntity(State, EntityType_Block, P, Size, 0.0f);
    if (Index)
    {
        State->Entities[Index].CollisionGroup = Group;
    }
    return Index;
}

u32 AddBullet(GameState *State, V2 P, V2 Size, f32 Orientation, u32 Group)
{
    u32 Index = AddBoxEntity(State, EntityType_Bullet, P, Size, Orientation);
    if (Index)
    {
        State->Entities[Index].Orientation = Orientation;
        State->Entities[Index].CollisionGroup = Group;
    }
    return Index;
}

u32 AddEnemy(GameState *State, V2 P, V2 Size)
{
    return AddBoxEntity(State, EntityType_Enemy, P, Size, 0.0f);
}

// Ground entities take the list they are given (or one unit box) and have no Size
// or Inertia: they are static and only their boxes matter.
u32 AddGround(GameState *State, V2 P, CollisionVolume *Volumes)
{
    u32 Index = AddKindEntity(State, EntityType_Ground, P, Volumes == 0);
    if (Index)
    {
        if (!Volumes)
        {
            Volumes = AllocateCollisionVolume(State);
            Volumes->Dim = V2{1, 1};
        }
        State->Entities[Index].Volumes = Volumes;
    }
    return Index;
}

Entity *FindFirstEntityOfType(GameState *State, EntityType Type)
{
    for (u32 Index = 0; Index < State->EntityCount; ++Index)
    {
        Entity *E = State->Entities + Index;
        if (E->Type == Type && !E->Removed)
        {
            return E;
        }
    }
    return 0;
}

void RemoveEntity(GameState *State, u32 Index)
{
    if (Index == 0 || Index >= State->EntityCount)
    {
        return; // the null entity and unused slots are never removed
    }
    Entity *E = State->Entities + Index;
    if (E->Removed)
    {
        return;
    }
    E->Removed = 1;
    // The entity keeps its Volumes pointer; removed entities are skipped everywhere.
    FreeCollisionVolumes(State, E->Volumes);

    ++State->FreeEntityCount;
    if (State->FreeEntityCount == 1 || Index < State->FirstFreeEntityIndex)
    {
        State->FirstFreeEntityIndex = Index;
    }
}

// floor(x / 16), except that exact multiples at or below 0 go one lower. Beyond
// the i32 range the index saturates, and NaN gives 0, so every x has an index.
i32 ChunkIndexForX(f32 X)
{
    if (X != X)
    {
        return 0;
    }
    f32 V = X * 0.0625f;
    if (X <= 0)
    {
        V -= 1.0f;
    }
    if (V >= 2147483648.0f)
    {
        return INT32_MAX;
    }
    if (V <= -2147483648.0f)
    {
        return INT32_MIN;
    }
    return (i32)V;
}

WorldChunk *FindChunk(TransientState *Transient, i32 ChunkIndex)
{
    for (u32 Index = 0; Index < Transient->ChunkCount; ++Index)
    {
        if (Transient->Chunks[Index].ChunkIndex == ChunkIndex)
        {
            return Transient->Chunks + Index;
        }
    }
    return 0;
}

WorldChunk *AddChunk(TransientState *Transient, i32 ChunkIndex)
{
    if (Transient->ChunkCount >= MaxChunkCount)
    {
        LogRefusal(GameRefusal_ChunkTableFull);
        return 0;
    }
    WorldChunk *Chunk = Transient->Chunks + Transient->ChunkCount++;
    Chunk->ChunkIndex = ChunkIndex;
    Chunk->ChunkPos = V2{(f32)ChunkIndex * ChunkWidth, 0};
    return Chunk;
}

bool AddChunkEntity(WorldChunk *Chunk, Entity *E)
{
    if (Chunk->EntityCount >= MaxChunkEntityCount)
    {
        LogRefusal(GameRefusal_ChunkEntitiesFull);
        return false;
    }
    Chunk->Entities[Chunk->EntityCount++] = E;
    return true;
}
