// The debug overlay, read back through the command stream: nothing without a
// debug block; otherwise the screen camera, then one text per line at the pen,
// pink under the mouse.
#include "korvel_fixture.h"
#include <gtest/gtest.h>

namespace
{

// Kind tells which of the other fields were filled: Camera for a SetCamera, Text and Characters
// for a text. For other kinds they stay zero or empty. Characters is a copy of its own, so it
// outlives the rewinding of the push buffer by the next Overlay call.
struct SeenCommand
{
    u32 Kind;
    RenderCommandSetCamera Camera;
    RenderCommandText Text;
    std::string Characters;
};

// The frame's commands from Start on, as the host's walk reads them.
std::vector<SeenCommand> WalkFrom(RenderCommands *Commands, u8 *Start)
{
    // PushBufferAt is still the writing cursor here, one past the last command written. It has to
    // be read before the walk, which uses the same field as its reading position.
    u8 *End = Commands->PushBufferAt;
    // The walk advances a copy of the struct, so the frame's own cursor stays where the game left
    // it and the same commands can be read again.
    RenderCommands Walk = *Commands;
    Walk.PushBufferAt = Start;
    Walk.PushBufferEnd = End;
    std::vector<SeenCommand> Seen;
    u32 Kind;
    while (NextRenderCommandTag(&Walk, &Kind))
    {
        u8 *Body = (u8 *)NextRenderCommand(&Walk, Kind);
        // ADD_FAILURE fails the test without leaving the function. The walk stops, and the caller
        // still gets the commands read so far.
        if (!Body)
        {
            ADD_FAILURE() << "a damaged command list";
            break;
        }
        SeenCommand Command = {};
        Command.Kind = Kind;
        if (Kind == RenderCommand_SetCamera)
        {
            Command.Camera = ReadBody<RenderCommandSetCamera>(Body);
        }
        if (Kind == RenderCommand_Text)
        {
            Command.Text = ReadBody<RenderCommandText>(Body);
            // The length comes from CharCount, so the characters need no terminating zero in the
            // stream.
            Command.Characters.assign(TextCharacters(Body), Command.Text.CharCount);
        }
        Seen.push_back(Command);
    }
    return Seen;
}

const V4 White = {1, 1, 1, 1};
const V4 Pink = {0.8f, 0.5f, 0.5f, 1};

// The comparison is exact. The overlay must push the very constants above, and a colour that
// differs in its last bit counts as another colour.
bool SameColor(V4 A, V4 B)
{
    return A.r == B.r && A.g == B.g && A.b == B.b && A.a == B.a;
}

class DebugOverlayTest : public ::testing::Test
{
  protected:
    GameFrameFixture Fixture;
    DebugState Block = {};
    f32 H = 720.0f;

    void SetUp() override
    {
        Fixture.Frame(); // the state set up, as in any frame that reaches the overlay
        // 0.016666668 s gives the 16.67 ms and 60.00 frames per second of the expected first line.
        Block.FrameStats.ElapsedSeconds = 0.016666668f;
        // The low half is 0x123, which is 291, the cycle count in the expected line. The 5 above
        // bit 31 would show up as a much larger number if the whole value were printed.
        Block.FrameStats.ElapsedCycles = 0x500000123ull; // only the low 32 bits show
        Fixture.Commands->FocalLength = 1280.0f / 0.635f;
    }

    std::vector<SeenCommand> Overlay(V2 MouseP, V2 WorldMouseP = V2{-1.25f, 3.5f})
    {
        Fixture.Memory.DebugStorage = &Block;
        // Rewinding drops what SetUp's frame or an earlier call pushed. Without it the first
        // command read back would not be the overlay's camera.
        Fixture.Commands->PushBufferAt = Fixture.Commands->PushBufferBase;
        DebugOverlay(&Fixture.Memory, Fixture.Commands, MouseP, WorldMouseP);
        return WalkFrom(Fixture.Commands, Fixture.Commands->PushBufferBase);
    }

    // A current chunk, as the chunk streaming leaves it, with the player inside.
    void EnterChunk()
    {
        TransientState *Transient = Fixture.Transient();
        WorldChunk *Chunk = Transient->Chunks + 3;
        // Chunks are 16 units wide, so index -1 begins at x = -16 and holds the player's x of -3.7
        // set below.
        Chunk->ChunkIndex = -1;
        Chunk->ChunkPos = V2{-16, 0};
        Transient->CurrentChunk = Chunk;
        GameState *State = Fixture.State();
        // The expected line shows -3: the fraction is cut off toward zero, where rounding or a
        // floor would give -4.
        State->Entities[State->ControlledEntityIndex].P.x = -3.7f;
    }
};

} // namespace

TEST_F(DebugOverlayTest, WithoutADebugBlockNothingIsPushed)
{
    Fixture.Memory.DebugStorage = nullptr;
    Fixture.Commands->PushBufferAt = Fixture.Commands->PushBufferBase;
    // The upper 32 bits are compared as the hit count. An attempt to push that left the cursor in
    // place would pass the check on the cursor but still be noticed here.
    u64 HitsBefore = DebugRecords[DebugBlock_PushCommand_].HitsAndCycles >> 32;
    DebugOverlay(&Fixture.Memory, Fixture.Commands, V2{5, H - 10}, V2{0, 0});
    EXPECT_EQ(Fixture.Commands->PushBufferAt, Fixture.Commands->PushBufferBase);
    EXPECT_EQ(DebugRecords[DebugBlock_PushCommand_].HitsAndCycles >> 32, HitsBefore);

    // And a whole frame draws no statistics.
    Fixture.Frame();
    for (const SeenCommand &Command : WalkFrom(Fixture.Commands, Fixture.Commands->PushBufferBase))
    {
        // A command that is not a text has empty Characters, so the search fails for it as wanted
        // and no check of the kind is needed.
        EXPECT_EQ(Command.Characters.find("Last Frame"), std::string::npos);
    }
}

TEST_F(DebugOverlayTest, FourLinesDownFromTheTopLeftUnderAPixelCamera)
{
    EnterChunk();
    GameState *State = Fixture.State();
    // Both coordinates have fractions, and the expected line reads 12, 0. The -0.5 tells cutting
    // toward zero apart from a floor, which would print -1.
    std::vector<SeenCommand> Seen = Overlay(V2{12.9f, -0.5f});
    ASSERT_EQ(Seen.size(), 5u);

    ASSERT_EQ(Seen[0].Kind, (u32)RenderCommand_SetCamera);
    // The matrix is stored row by row. Elements 3 and 7 move the origin to the lower left corner
    // of a 1280 by 720 window, and element 11 sets the distance equal to the focal length, so that
    // one unit covers about one pixel.
    const f32 Expected[16] = {
        1, 0, 0, -640, 0, 1, 0, -360, 0, 0, 1, 1280.0f / 0.635f, 0, 0, 0, 1,
    };
    for (int Index = 0; Index < 16; ++Index)
    {
        EXPECT_EQ(Seen[0].Camera.View.E[Index], Expected[Index]) << "element " << Index;
    }

    char ChunkLine[256];
    snprintf(ChunkLine, sizeof(ChunkLine),
             "ChunkIndex: -1, ChunkPos: -16, PlayerPos: -3, CollisionVolumes: %u, FreeEntityCount: %u\n",
             State->CollisionVolumeCount, State->FreeEntityCount);
    // The arena's use is read after the overlay has run. The second line therefore matches only if
    // the printed figure is also what the call leaves behind.
    const std::string Lines[4] = {
        "Last Frame: 16.67ms/f, 60.00f/s, 291cy\n",
        "Tran Memory Used: " + std::to_string(Fixture.Transient()->Arena.Used) + "\n",
        ChunkLine,
        "WindowMouseP: 12, 0, WorldMouseP: -1.25, 3.50\n",
    };
    for (int Line = 0; Line < 4; ++Line)
    {
        const SeenCommand &Text = Seen[1 + Line];
        ASSERT_EQ(Text.Kind, (u32)RenderCommand_Text);
        EXPECT_EQ(Text.Characters, Lines[Line]);
        EXPECT_EQ(Text.Text.P.x, 0.0f);
        // The four lines stand at y = 704, 688, 672 and 656.
        EXPECT_EQ(Text.Text.P.y, H - 16.0f * (f32)(Line + 1)) << "line " << Line;
        EXPECT_EQ(Text.Text.Scale, 1.0f);
        EXPECT_EQ(Text.Text.Font, Fixture.Commands->Fonts + 2) << "the font slot korvel never loads";
        EXPECT_TRUE(SameColor(Text.Text.Color, White)) << "line " << Line;
    }
    // This is 656, the fourth line's own y, so the pen takes no further step after the last line.
    // The unary plus hands EXPECT_EQ a plain value in place of a reference to the member.
    EXPECT_EQ(+DebugTextP.y, H - 64.0f) << "the pen rests below the last line";
}

TEST_F(DebugOverlayTest, WithoutACurrentChunkTheMouseLineTakesTheThirdPlace)
{
    // The frame in SetUp may have set a current chunk, so it is cleared by hand. The list then
    // holds the camera and three lines.
    Fixture.Transient()->CurrentChunk = nullptr;
    std::vector<SeenCommand> Seen = Overlay(V2{300, 200}, V2{0.004f, -7});
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[3].Characters, "WindowMouseP: 300, 200, WorldMouseP: 0.00, -7.00\n");
    EXPECT_EQ(Seen[3].Text.P.y, H - 48.0f);
}

TEST_F(DebugOverlayTest, TheLineUnderTheMouseTurnsPink)
{
    EnterChunk();
    // Taken together the cases describe boxes 15 pixels high at a spacing of 16. The first spans y
    // from H - 15 to H and the fourth from H - 63 to H - 48, with a gap of one pixel between
    // neighbours and x running from 0 to 1000.
    const struct
    {
        V2 MouseP;
        int PinkLine; // -1: none
    } Cases[] = {
        {{5, H - 10}, 0},
        {{5, H - 20}, 1},
        {{5, H - 15.5f}, -1}, // between the first line's box and the second's
        {{1001, H - 10}, -1}, // right of the 1000-pixel box
        {{1000, H - 15}, 0},  // the box's borders count
        {{0, H}, 0},
        {{5, H - 16}, 1},
        {{-1, H - 10}, -1},
        {{5, H - 63}, 3},
        {{5, H - 64}, -1},
    };
    for (const auto &Case : Cases)
    {
        std::vector<SeenCommand> Seen = Overlay(Case.MouseP);
        ASSERT_EQ(Seen.size(), 5u);
        for (int Line = 0; Line < 4; ++Line)
        {
            // For a PinkLine of -1 no line index matches, so all four lines are expected white.
            V4 Wanted = Line == Case.PinkLine ? Pink : White;
            EXPECT_TRUE(SameColor(Seen[1 + Line].Text.Color, Wanted))
                << "mouse (" << Case.MouseP.x << ", " << Case.MouseP.y << "), line " << Line;
        }
    }
}

TEST_F(DebugOverlayTest, IsTheLastThingAFrameDraws)
{
    Fixture.Memory.DebugStorage = &Block;
    Fixture.Input.MouseP = V2{5, H - 10};
    Fixture.Frame();
    std::vector<SeenCommand> Seen = WalkFrom(Fixture.Commands, Fixture.Commands->PushBufferBase);

    // The frame's last camera is the overlay's, and only its lines follow it.
    size_t Camera = Seen.size();
    for (size_t Index = 0; Index < Seen.size(); ++Index)
    {
        if (Seen[Index].Kind == RenderCommand_SetCamera)
        {
            // Each camera found overwrites the one before, which leaves the last. If there is
            // none, Camera keeps the value Seen.size(), and the ASSERT_LT below stops the test
            // before anything is indexed with it.
            Camera = Index;
        }
    }
    ASSERT_LT(Camera, Seen.size());
    // The chunk line appears only with a current chunk, so three lines are enough here. The
    // subtraction cannot wrap, because Camera was just shown to be below the size.
    ASSERT_GE(Seen.size() - Camera, 4u) << "a camera and at least three lines";
    EXPECT_EQ(Seen[Camera].Camera.View.E[3], -640.0f);
    EXPECT_EQ(Seen[Camera + 1].Characters, "Last Frame: 16.67ms/f, 60.00f/s, 291cy\n");
    EXPECT_TRUE(SameColor(Seen[Camera + 1].Text.Color, Pink));
    for (size_t Index = Camera + 1; Index < Seen.size(); ++Index)
    {
        EXPECT_EQ(Seen[Index].Kind, (u32)RenderCommand_Text);
    }
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix. The world coordinates that follow depend on the camera and are left open.
    EXPECT_EQ(Seen.back().Characters.rfind("WindowMouseP: 5, 710, ", 0), 0u) << Seen.back().Characters;
}
