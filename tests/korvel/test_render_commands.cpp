// The render command buffer: korvel's pushes read back by the host's walk.
// Command bodies may sit at odd addresses, so they are read through copies
// (ReadBody), as the renderer reads them.
#include "korvel_fixture.h"
#include <gtest/gtest.h>

// Checks the byte layout and the limits of the command list in a round trip. CommandBuffer stands
// in for the host: it owns the record and its memory, the pushes move PushBufferAt forward, and
// Close turns the written bytes into a list that can be walked. The walk then alternates
// NextRenderCommandTag, which gives the kind, and NextRenderCommand, which gives the body and
// moves the cursor on. PushBufferAt is thus the write cursor before Close and the read cursor
// after it. Other tests write bytes by hand, hand out texture slots or read the debug record of
// the push block.
struct CommandBuffer
{
    // Zeroed memory matters here: the texture count, the free list and the camera all start empty,
    // and the slot tests count from that state.
    RenderCommands *Commands = (RenderCommands *)calloc(1, sizeof(RenderCommands));
    // The record keeps raw pointers into this vector, so it must not be resized once the
    // constructor has run.
    std::vector<u8> Memory;

    explicit CommandBuffer(u32 Size = RenderPushBufferSize) : Memory(Size)
    {
        Commands->PushBufferSize = Size;
        Commands->PushBufferBase = Memory.data();
        Commands->PushBufferAt = Memory.data();
    }
    ~CommandBuffer() { free(Commands); }

    // What the host does after the game's call.
    void Close()
    {
        // The end has to be taken before the cursor is rewound; in the other order End would equal
        // Base and every list would look empty.
        Commands->PushBufferEnd = Commands->PushBufferAt;
        Commands->PushBufferAt = Commands->PushBufferBase;
    }
    // Meaningful only while pushing: after Close the cursor is back at the base and this gives 0.
    u64 Used() const { return (u64)(Commands->PushBufferAt - Commands->PushBufferBase); }
};

// Exact float comparison is right here because the values are stored and read back, not computed.
static bool SameV2(V2 A, V2 B) { return A.x == B.x && A.y == B.y; }
static bool SameV4(V4 A, V4 B) { return A.r == B.r && A.g == B.g && A.b == B.b && A.a == B.a; }

TEST(RenderCommands, EveryKindSurvivesPushAndWalk)
{
    CapturedLog Log;
    CommandBuffer Buffer;
    RenderCommands *Commands = Buffer.Commands;
    V4 Red = {1, 0, 0, 1};
    V4 Grey = {0.5f, 0.5f, 0.5f, 0.25f};
    TexturedVertex Vertices[3] = {};
    Mat4 View = {};
    for (int Index = 0; Index < 16; ++Index)
    {
        // Each of the 16 elements gets a different value, 0.5 to 15.5, so a moved or swapped
        // element shows up in the memcmp at the end of the walk.
        View.E[Index] = (f32)Index + 0.5f;
    }
    LoadedTexture *Slot = AllocateTextureSlot(Commands);

    // Text of odd length first, so every later body starts at an odd offset.
    PushText(Commands, "abc", V2{-80, 110}, 1.0f, Commands->Fonts + 1, &Grey);
    // The order of the pushes from the first text on is the order of the case numbers in the
    // switch below; a push added or moved here means renumbering the cases.
    PushTriangles(Commands, 3, Vertices, Slot, &Red);
    PushRectangle(Commands, V2{1, 2}, V2{3, 4}, 0.5f, &Red, Slot);
    PushRectangleOutline(Commands, V2{5, 6}, V2{7, 8}, -0.25f, &Grey);
    // PushCommand_ reserves the tag and body and returns the body's address, which the Write
    // function then fills. The texture upload below goes the same way.
    WriteLineBody(PushCommand_(Commands, RenderCommand_Line, sizeof(RenderCommandLine)), V2{9, 10}, V2{11, 12}, Red);
    PushLoadTexture(Commands, Slot, 1, "textures/shape0.png");
    u8 Pixels[16] = {};
    WriteUploadTextureBody(PushCommand_(Commands, RenderCommand_UploadTexture, sizeof(RenderCommandUploadTexture)),
                           Slot, 1, Pixels, 2, 2);
    PushLoadFont(Commands, Commands->Fonts + 0, "fonts/arial.ttf", 20.0f, 2, 2);
    PushText(Commands, "", V2{3, 4}, 2.0f, nullptr, &Red);
    PushSetCamera(Commands, &View);
    Buffer.Close();

    u32 Kind;
    int Seen = 0;
    bool OddBody = false;
    while (NextRenderCommandTag(Commands, &Kind))
    {
        u8 *Body = (u8 *)NextRenderCommand(Commands, Kind);
        ASSERT_NE(Body, nullptr);
        // Collected over all bodies and checked after the loop, so the test fails if the layout
        // ever stops producing the unaligned bodies it is meant to cover.
        OddBody |= ((uintptr_t)Body & 1) != 0;
        // The post-increment makes case 0 the first push. Seen ends as the number of commands
        // walked, and the check for 10 catches a list that ends early or runs on.
        switch (Seen++)
        {
        case 0: {
            ASSERT_EQ(Kind, (u32)RenderCommand_Text);
            RenderCommandText Text = ReadBody<RenderCommandText>(Body);
            EXPECT_EQ(Text.Font, Commands->Fonts + 1);
            EXPECT_TRUE(SameV2(Text.P, V2{-80, 110}));
            EXPECT_EQ(Text.Scale, 1.0f);
            EXPECT_TRUE(SameV4(Text.Color, Grey));
            ASSERT_EQ(Text.CharCount, 3);
            // The characters lie behind the body in the buffer, so they are looked up from Body;
            // the local copy in Text has none behind it. The count is asserted first because it
            // bounds the comparison.
            EXPECT_EQ(memcmp(TextCharacters(Body), "abc", 3), 0);
        } break;
        case 1: {
            ASSERT_EQ(Kind, (u32)RenderCommand_Triangles);
            RenderCommandTriangles Triangles = ReadBody<RenderCommandTriangles>(Body);
            EXPECT_EQ(Triangles.VertexCount, 3u);
            // The command holds the caller's pointer and not a copy of the vertices, so the array
            // must live until the list has been walked. The pixels of the upload are held the same
            // way.
            EXPECT_EQ(Triangles.Vertices, Vertices);
            EXPECT_EQ(Triangles.Texture, Slot);
            EXPECT_TRUE(SameV4(Triangles.Color, Red));
        } break;
        case 2: {
            ASSERT_EQ(Kind, (u32)RenderCommand_Rectangle);
            RenderCommandRectangle Rect = ReadBody<RenderCommandRectangle>(Body);
            EXPECT_TRUE(SameV2(Rect.P, V2{1, 2}));
            EXPECT_TRUE(SameV2(Rect.Dim, V2{3, 4}));
            EXPECT_EQ(Rect.Angle, 0.5f);
            EXPECT_EQ(Rect.Texture, Slot);
            EXPECT_TRUE(SameV4(Rect.Color, Red));
            // The push takes no texture coordinates; it fills in the whole texture, 0 to 1 on both
            // axes.
            EXPECT_TRUE(SameV2(Rect.MinUV, V2{0, 0}));
            EXPECT_TRUE(SameV2(Rect.MaxUV, V2{1, 1}));
            // The renderer writes the adjusted coordinates back in place.
            Rect.MinUV = V2{0.25f, 0.25f};
            WriteBody(Body, Rect);
            EXPECT_TRUE(SameV2(ReadBody<RenderCommandRectangle>(Body).MinUV, V2{0.25f, 0.25f}));
        } break;
        case 3: {
            ASSERT_EQ(Kind, (u32)RenderCommand_RectangleOutline);
            RenderCommandRectangleOutline Outline = ReadBody<RenderCommandRectangleOutline>(Body);
            EXPECT_TRUE(SameV2(Outline.P, V2{5, 6}));
            EXPECT_TRUE(SameV2(Outline.Dim, V2{7, 8}));
            EXPECT_EQ(Outline.Angle, -0.25f);
            EXPECT_EQ(Outline.Texture, nullptr);
            EXPECT_TRUE(SameV4(Outline.Color, Grey));
        } break;
        case 4: {
            ASSERT_EQ(Kind, (u32)RenderCommand_Line);
            RenderCommandLine Read = ReadBody<RenderCommandLine>(Body);
            EXPECT_TRUE(SameV2(Read.A, V2{9, 10}));
            EXPECT_TRUE(SameV2(Read.B, V2{11, 12}));
        } break;
        case 5: {
            ASSERT_EQ(Kind, (u32)RenderCommand_LoadTexture);
            RenderCommandLoadTexture Load = ReadBody<RenderCommandLoadTexture>(Body);
            EXPECT_EQ(Load.Texture, Slot);
            EXPECT_EQ(Load.Linear, 1u);
            EXPECT_STREQ(Load.FileName, "textures/shape0.png");
        } break;
        case 6: {
            ASSERT_EQ(Kind, (u32)RenderCommand_UploadTexture);
            RenderCommandUploadTexture Read = ReadBody<RenderCommandUploadTexture>(Body);
            EXPECT_EQ(Read.Texture, Slot);
            EXPECT_EQ(Read.Linear, 1);
            EXPECT_EQ(Read.Pixels, Pixels);
            EXPECT_EQ(Read.Width, 2u);
            EXPECT_EQ(Read.Height, 2u);
        } break;
        case 7: {
            ASSERT_EQ(Kind, (u32)RenderCommand_LoadFont);
            RenderCommandLoadFont Load = ReadBody<RenderCommandLoadFont>(Body);
            EXPECT_EQ(Load.Font, Commands->Fonts + 0);
            EXPECT_STREQ(Load.FileName, "fonts/arial.ttf");
            EXPECT_EQ(Load.PixelHeight, 20.0f);
            EXPECT_EQ(Load.OversampleX, 2);
            EXPECT_EQ(Load.OversampleY, 2);
        } break;
        case 8: {
            ASSERT_EQ(Kind, (u32)RenderCommand_Text);
            RenderCommandText Text = ReadBody<RenderCommandText>(Body);
            EXPECT_EQ(Text.Font, Commands->Fonts + 2) << "no font: the fallback slot, never null";
            EXPECT_EQ(Text.CharCount, 0);
            // An empty text is exactly its tag and body: the next tag follows at once.
            EXPECT_EQ(Commands->PushBufferAt, Body + sizeof(RenderCommandText));
        } break;
        case 9: {
            ASSERT_EQ(Kind, (u32)RenderCommand_SetCamera);
            RenderCommandSetCamera Camera = ReadBody<RenderCommandSetCamera>(Body);
            // The matrix is stored in the body itself, unlike the vertices and pixels, so it is
            // compared by content.
            EXPECT_EQ(memcmp(&Camera.View, &View, sizeof(Mat4)), 0);
        } break;
        }
    }
    EXPECT_EQ(Seen, 10);
    EXPECT_TRUE(OddBody);
    EXPECT_EQ(Commands->PushBufferAt, Commands->PushBufferEnd);
    // Three from the single triangle push: the rectangles and the outline add nothing to this
    // total.
    EXPECT_EQ(Commands->TriangleVertexCount, 3u);
    EXPECT_TRUE(Log.Lines().empty());
}

TEST(RenderCommands, CursorAdvancesByTagBodyAndCharacters)
{
    CommandBuffer Buffer;
    V4 White = {1, 1, 1, 1};
    PushText(Buffer.Commands, "seven!!", V2{0, 0}, 1, nullptr, &White);
    // Four bytes of tag, the body, then 7 characters with neither a terminator nor padding. The
    // rectangle's tag follows directly, which is how bodies come to odd addresses.
    EXPECT_EQ(Buffer.Used(), 4 + sizeof(RenderCommandText) + 7);
    PushRectangle(Buffer.Commands, V2{0, 0}, V2{1, 1}, 0, &White, nullptr);
    EXPECT_EQ(Buffer.Used(), 4 + sizeof(RenderCommandText) + 7 + 4 + sizeof(RenderCommandRectangle));

    Buffer.Close();
    EXPECT_EQ(Buffer.Commands->PushBufferEnd - Buffer.Commands->PushBufferBase, (long)(2 * 4 + sizeof(RenderCommandText) + 7 + sizeof(RenderCommandRectangle)));

    // An empty frame: the list closes on itself and the walk finds nothing.
    CommandBuffer Empty;
    Empty.Close();
    u32 Kind;
    EXPECT_EQ(Empty.Commands->PushBufferEnd, Empty.Commands->PushBufferBase);
    EXPECT_FALSE(NextRenderCommandTag(Empty.Commands, &Kind));
}

TEST(RenderCommands, EveryPushCountsInThePushTimedBlock)
{
    CommandBuffer Buffer;
    V4 White = {1, 1, 1, 1};
    // The records are global and other tests push too, so only the difference is checked. The hit
    // count sits in the upper 32 bits, above the cycles.
    u64 HitsBefore = DebugRecords[DebugBlock_PushCommand_].HitsAndCycles >> 32;
    for (int Index = 0; Index < 5; ++Index)
    {
        PushRectangle(Buffer.Commands, V2{0, 0}, V2{1, 1}, 0, &White, nullptr);
    }
    PushText(Buffer.Commands, "x", V2{0, 0}, 1, nullptr, &White);
    DebugRecord *Record = DebugRecords + DebugBlock_PushCommand_;
    // Five rectangles and one text make 6 hits, as both kinds of push go through PushCommand_.
    EXPECT_EQ((Record->HitsAndCycles >> 32) - HitsBefore, 6u);
    EXPECT_STREQ(Record->FunctionName, "PushCommand_");
    EXPECT_STREQ(Record->FileName, "engine_renderer");
    // Function name, file name and line number are pinned as exact values, so a change to what the
    // block records must be repeated here.
    EXPECT_EQ(Record->LineNumber, 62u);
}

TEST(TextureSlots, HandedOutFromSlotOneToFifteenThenNone)
{
    CommandBuffer Buffer;
    RenderCommands *Commands = Buffer.Commands;
    // Slot 0 is never handed out. The count doubles as the index of the last slot given, and the
    // refused sixteenth call leaves it at 15.
    for (u32 Expected = 1; Expected <= 15; ++Expected)
    {
        EXPECT_EQ(AllocateTextureSlot(Commands), Commands->Textures + Expected);
    }
    EXPECT_EQ(AllocateTextureSlot(Commands), nullptr);
    EXPECT_EQ(Commands->TextureCount, 15u);

    // A slot on the free list is taken first, with its link cleared.
    Commands->Textures[4].Next = nullptr;
    Commands->Textures[7].Next = Commands->Textures + 4;
    // The free list is now 7, then 4, then the end. The two calls take them in that order, and the
    // third finds both the list and the fresh slots used up.
    Commands->FirstFreeTexture = Commands->Textures + 7;
    EXPECT_EQ(AllocateTextureSlot(Commands), Commands->Textures + 7);
    EXPECT_EQ(Commands->Textures[7].Next, nullptr);
    EXPECT_EQ(AllocateTextureSlot(Commands), Commands->Textures + 4);
    EXPECT_EQ(AllocateTextureSlot(Commands), nullptr);
}

//
// Bounded behaviour: a full buffer, a load without a slot, a damaged list.
//

TEST(RenderCommandLimits, FullBufferDropsCommandsAndKeepsTheListWhole)
{
    CapturedLog Log;
    const u32 Size = 256;
    // The vector is 64 bytes longer than the size the record is told, so a write past the limit
    // lands in memory the test owns and can inspect.
    CommandBuffer Buffer(Size + 64);
    Buffer.Commands->PushBufferSize = Size; // 64 guard bytes after the buffer
    memset(Buffer.Memory.data() + Size, 0xAB, 64);
    V4 White = {1, 1, 1, 1};

    int Pushed = 0;
    for (int Index = 0; Index < 20; ++Index)
    {
        // A refused push returns null, so this counts only the commands that went in.
        Pushed += PushRectangle(Buffer.Commands, V2{0, 0}, V2{1, 1}, 0, &White, nullptr) != nullptr;
    }
    // Integer division: only whole commands, tag and body together, count as fitting, and the rest
    // of the 20 are refused.
    EXPECT_EQ(Pushed, (int)(Size / (4 + sizeof(RenderCommandRectangle))));
    u64 UsedBeforeText = Buffer.Used();
    PushText(Buffer.Commands, "this text cannot fit in what is left", V2{0, 0}, 1, nullptr, &White);
    EXPECT_EQ(Buffer.Used(), UsedBeforeText) << "a text that does not fit is dropped whole";
    for (int Index = 0; Index < 64; ++Index)
    {
        ASSERT_EQ(Buffer.Memory[Size + Index], 0xAB) << "nothing written past the buffer";
    }
    // Many pushes were refused, the text among them, but the message appears once.
    EXPECT_EQ(Log.Count("push buffer is full"), 1u);

    Buffer.Close();
    u32 Kind;
    int Walked = 0;
    while (NextRenderCommandTag(Buffer.Commands, &Kind))
    {
        ASSERT_NE(NextRenderCommand(Buffer.Commands, Kind), nullptr);
        ++Walked;
    }
    EXPECT_EQ(Walked, Pushed);
}

TEST(RenderCommandLimits, LoadCommandsWithoutASlotAreNotPushed)
{
    CapturedLog Log;
    CommandBuffer Buffer;
    PushLoadTexture(Buffer.Commands, nullptr, 0, "textures/texture0.png");
    PushLoadFont(Buffer.Commands, nullptr, "fonts/arial.ttf", 20, 2, 2);
    EXPECT_EQ(Buffer.Used(), 0u);
    // Both loads are refused, yet they share one message.
    EXPECT_EQ(Log.Count("without a texture or font slot"), 1u);
}

TEST(RenderCommandLimits, DamagedListEndsTheWalk)
{
    struct Case
    {
        const char *Name;
        u32 Tag;
        // How far the list reaches beyond the 4-byte tag. Zero selects the cut tag: the end is
        // then put at byte 2, inside the tag.
        u32 BytesAfterTag;
        // Used by the text row only: the body announces 3 characters while the list has room for
        // 2, so the walk must add the characters to the body size before it accepts the command.
        u16 CharCount;
    } Cases[] = {
        {"unknown kind", 9, 64, 0},
        {"body cut short", RenderCommand_Rectangle, sizeof(RenderCommandRectangle) - 1, 0},
        {"text longer than the list", RenderCommand_Text, sizeof(RenderCommandText) + 2, 3},
        {"tag cut short", 0, 0, 0},
    };
    for (const Case &C : Cases)
    {
        CommandBuffer Buffer;
        u8 *Base = Buffer.Memory.data();
        memcpy(Base, &C.Tag, 4);
        if (C.Tag == RenderCommand_Text)
        {
            RenderCommandText Text = {};
            Text.CharCount = C.CharCount;
            memcpy(Base + 4, &Text, sizeof(Text));
        }
        u32 End = C.BytesAfterTag ? 4 + C.BytesAfterTag : 2;
        // Set by hand in place of Close; the cursor still stands at the base from the constructor.
        Buffer.Commands->PushBufferEnd = Base + End;

        u32 Kind = 0;
        // A cut tag is refused here already, while a bad body gets as far as the second call, so
        // both ways out are allowed.
        if (NextRenderCommandTag(Buffer.Commands, &Kind))
        {
            EXPECT_EQ(NextRenderCommand(Buffer.Commands, Kind), nullptr) << C.Name;
        }
        // On damage the cursor jumps to the end, which makes the next tag call return false and
        // lets a host's loop finish.
        EXPECT_EQ(Buffer.Commands->PushBufferAt, Buffer.Commands->PushBufferEnd) << C.Name;
        EXPECT_FALSE(NextRenderCommandTag(Buffer.Commands, &Kind)) << C.Name;
    }
}

TEST(RenderCommands, AllocateGivesAZeroRecordWithBufferAndTimeScale)
{
    // Static because a function of a local struct cannot use the automatic variables of the
    // function around it.
    static u8 Block[4096];
    struct Fake
    {
        // Serves exactly 4096 bytes, so the first call also proves that the size is passed on
        // unchanged, and the 8192 below plays a failed allocation.
        static void *Allocate(u64 Size) { return Size == 4096 ? Block : nullptr; }
    };
    RenderCommands Commands = AllocateRenderCommands(4096, Fake::Allocate);
    EXPECT_EQ(Commands.PushBufferBase, Block);
    EXPECT_EQ(Commands.PushBufferSize, 4096u);
    EXPECT_EQ(Commands.TimeScale, 1.0f);
    // The cursor is left null: it has to be pointed at the base before the first push, as
    // CommandBuffer's constructor does.
    EXPECT_EQ(Commands.PushBufferAt, nullptr);
    EXPECT_EQ(Commands.TextureCount, 0u);

    RenderCommands Failed = AllocateRenderCommands(8192, Fake::Allocate);
    EXPECT_EQ(Failed.PushBufferBase, nullptr) << "the caller checks the buffer";
}
