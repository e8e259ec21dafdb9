// engine_entity.h - the entity table, the collision-volume pool and the world chunks.
//
// Every thing in the world is an Entity in one fixed table in GameState, named by
// its index (0 is the reserved null entity). Colliding entities own a short list of
// boxes from a fixed pool. The world is cut along x into 16-unit chunks kept in
// TransientState. The tables are fixed limits: a creator called with no room
// refuses (returns index 0, logged once) instead of writing past them.
#pragma once

#include "game_interface.h"

struct LoadedTexture;
struct GameState;
struct TransientState;

enum EntityType : u32
{
    EntityType_Null = 0,
    EntityType_Player = 1,
    EntityType_Drone = 2,
    EntityType_Enemy = 3,
    EntityType_Bullet = 4,
    EntityType_Block = 5,
    EntityType_Ground = 6,
    EntityType_Camera = 7,
};

// Compared for equality only, never as bit masks.
enum CollisionGroup : u32
{
    CollisionGroup_None = 0,
    CollisionGroup_Pillar = 3,
    CollisionGroup_PlayerShot = 4,
    CollisionGroup_DroneShot = 8,
    CollisionGroup_EnemyShot = 16,
};

struct CollisionVolume
{
    V2 Offset; // box centre relative to the entity's P
    V2 Dim;    // full width and height
    f32 Rotation;
    CollisionVolume *Next; // next volume of the entity, or next free volume
};

struct GroundMesh
{
    u32 VertexCount;
    // Named, so that a copy carries zeros here rather than whatever the register
    // that returned it held: the state is hashed byte for byte.
    u32 Unused;
    TexturedVertex *Vertices;
};

struct Entity
{
    u32 Type; // EntityType
    u32 CollisionGroup;
    u8 Removed;
    u8 Static;
    u8 Collides;
    CollisionVolume *Volumes;
    LoadedTexture *Texture;
    ::GroundMesh GroundMesh; // ground entities only
    V2 Size;
    V2 P;
    f32 Orientation;
    V2 dP;
    f32 AngularVelocity;
    V2 Force;
    f32 Torque;
    f32 StaticFriction;
    f32 DynamicFriction;
    f32 Mass;
    f32 Inertia;
};

enum
{
    MaxEntityCount = 512,
    MaxCollisionVolumeCount = 1024,
    MaxChunkCount = 64,
    MaxChunkEntityCount = 16,
    ChunkHeightSampleCount = 97,
};

#define ChunkWidth 16.0f

struct WorldChunk
{
    i32 ChunkIndex;
    V2 ChunkPos; // (ChunkIndex * 16, 0)
    V2 *HeightSamples;
    u32 EntityCount;
    Entity *Entities[MaxChunkEntityCount]; // entry 0 is the chunk's ground entity
};

u32 AddEntity(GameState *State, EntityType Type);
void AddPlayer(GameState *State, V2 P, V2 Size);
void AddDrone(GameState *State, V2 P, V2 Size);
u32 AddBlock(GameState *State, V2 P, V2 Size, u32 Group);
u32 AddBullet(GameState *State, V2 P, V2 Size, f32 Orientation, u32 Group);
u32 AddEnemy(GameState *State, V2 P, V2 Size);
u32 AddGround(GameState *State, V2 P, CollisionVolume *Volumes);
Entity *FindFirstEntityOfType(GameState *State, EntityType Type);
void RemoveEntity(GameState *State, u32 Index);
bool HasFreeEntitySlot(GameState *State);
bool HasFreeCollisionVolume(GameState *State);
// A cleared volume from the free list or the pool; null when both are used up.
CollisionVolume *AllocateCollisionVolume(GameState *State);
// Returns a list of volumes to the free list, one after the other from the head.
void FreeCollisionVolumes(GameState *State, CollisionVolume *Volumes);

// Saturates to the i32 range; NaN gives 0.
i32 ChunkIndexForX(f32 X);
// The first chunk in use with that index, or null.
WorldChunk *FindChunk(TransientState *Transient, i32 ChunkIndex);
// The next chunk record with its index and position set; null when all 64 are in use.
WorldChunk *AddChunk(TransientState *Transient, i32 ChunkIndex);
// Appends an entity reference; false when the chunk already holds 16.
bool AddChunkEntity(WorldChunk *Chunk, Entity *E);

ASSERT_FIELD_ORDER(CollisionVolume, Offset, Dim);
ASSERT_FIELD_ORDER(CollisionVolume, Dim, Rotation);
ASSERT_FIELD_ORDER(CollisionVolume, Rotation, Next);
ASSERT_FIELD_ORDER(GroundMesh, VertexCount, Vertices);
ASSERT_FIELD_ORDER(Entity, Type, CollisionGroup);
ASSERT_FIELD_ORDER(Entity, CollisionGroup, Removed);
ASSERT_FIELD_ORDER(Entity, Removed, Static);
ASSERT_FIELD_ORDER(Entity, Static, Collides);
ASSERT_FIELD_ORDER(Entity, Collides, Volumes);
ASSERT_FIELD_ORDER(Entity, Volumes, Texture);
ASSERT_FIELD_ORDER(Entity, Texture, GroundMesh);
ASSERT_FIELD_ORDER(Entity, GroundMesh, Size);
ASSERT_FIELD_ORDER(Entity, Size, P);
ASSERT_FIELD_ORDER(Entity, P, Orientation);
ASSERT_FIELD_ORDER(Entity, Orientation, dP);
ASSERT_FIELD_ORDER(Entity, dP, AngularVelocity);
ASSERT_FIELD_ORDER(Entity, AngularVelocity, Force);
ASSERT_FIELD_ORDER(Entity, Force, Torque);
ASSERT_FIELD_ORDER(Entity, Torque, StaticFriction);
ASSERT_FIELD_ORDER(Entity, StaticFriction, DynamicFriction);
ASSERT_FIELD_ORDER(Entity, DynamicFriction, Mass);
ASSERT_FIELD_ORDER(Entity, Mass, Inertia);
static_assert(sizeof(Entity::Removed) == 1 && sizeof(Entity::Static) == 1 && sizeof(Entity::Collides) == 1,
              "entity flags are bytes");
ASSERT_FIELD_ORDER(WorldChunk, ChunkIndex, ChunkPos);
ASSERT_FIELD_ORDER(WorldChunk, ChunkPos, HeightSamples);
ASSERT_FIELD_ORDER(WorldChunk, HeightSamples, EntityCount);
ASSERT_FIELD_ORDER(WorldChunk, EntityCount, Entities);
ASSERT_ARRAY_SIZE(WorldChunk, Entities, 16);
