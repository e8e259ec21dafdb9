// Memory arenas: pushes, their alignment, the refusal at the end, and rollback.
#include "korvel_fixture.h"
#include <gtest/gtest.h>

TEST(MemoryArena, PushesAlignAndRefuseBeyondTheEnd)
{
    CapturedLog Log;
    // The block itself starts on an 8-byte boundary, so aligned addresses and aligned offsets come
    // to the same thing in the checks.
    alignas(8) static u8 Block[64];
    MemoryArena Arena;
    InitializeArena(&Arena, sizeof(Block), Block);

    u8 *A = (u8 *)PushSize(&Arena, 3);
    u8 *B = (u8 *)PushSize(&Arena, 8);
    EXPECT_EQ(A, Block);
    EXPECT_EQ(B, Block + 8) << "every push starts on an 8-byte boundary";
    // The 3 bytes are rounded up to 8 before the second push, and its 8 bytes bring the use to 16.
    EXPECT_EQ(Arena.Used, 16u);

    EXPECT_EQ(PushSize(&Arena, 49), nullptr);
    EXPECT_EQ(Arena.Used, 16u) << "a refused push takes nothing";
    // Added to the 16 bytes in use, this size would wrap around to 15 and seem to fit.
    EXPECT_EQ(PushSize(&Arena, ~0ull), nullptr) << "no wrap-around on a huge request";
    EXPECT_EQ(PushSize(&Arena, 48), Block + 16) << "exactly the rest still fits";
    EXPECT_EQ(Arena.Used, 64u);
    EXPECT_EQ(PushSize(&Arena, 1), nullptr);
    EXPECT_EQ(Log.Count("arena is full"), 1u);
}

TEST(MemoryArena, TemporaryMemoryRollsBackEverythingPushedInside)
{
    alignas(8) static u8 Block[256];
    MemoryArena Arena;
    InitializeArena(&Arena, sizeof(Block), Block);
    PushSize(&Arena, 40);

    TemporaryMemory Temp = BeginTemporaryMemory(&Arena);
    EXPECT_EQ(Temp.Used, 40u);
    EXPECT_EQ(Temp.Arena, &Arena);
    PushSize(&Arena, 100);
    // The use passes 140, is aligned to 144 and ends at 161. Going back to 40 drops the padding
    // along with the pushes.
    PushSize(&Arena, 17);
    EndTemporaryMemory(Temp);
    EXPECT_EQ(Arena.Used, 40u);
    EXPECT_EQ(PushSize(&Arena, 8), Block + 40);
}
