// test_host_input.cpp - the key table, the repeat filter and the host's own key
// actions, the client size, and the mouse as the game receives it.
#include "host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(HostKeyTable, MapsTheFourteenSlotsAndNothingElse)
{
    const u32 CodesBySlot[GameKeyCount] = {'W', 'S', 'A', 'D', 0x26, 0x28, 0x25, 0x27, 0x1B, 0x0D, 0x20, 'Q', 'E', 'R'};
    for (i32 Slot = 0; Slot < GameKeyCount; ++Slot)
    {
        EXPECT_EQ(KeySlotForCode(CodesBySlot[Slot]), Slot) << "code " << CodesBySlot[Slot];
    }
    // P and F4 are the host's own keys; the game never sees them.
    const u32 NoSlot[] = {'P', 0x73, 0, 'Z', 0x70};
    for (u32 Code : NoSlot)
    {
        EXPECT_EQ(KeySlotForCode(Code), -1) << "code " << Code;
    }
}

struct KeyMessage
{
    u32 Code;
    bool Down;
    bool WasDown;
    bool Alt;
};

struct KeyFrameExpectation
{
    std::vector<KeyMessage> Messages; // arriving during the frame
    i32 Slot;                         // slot checked at the frame's end
    i32 TransitionCount;
    u8 IsDown;
    bool Running;
    bool Paused;
    int Toggles; // fullscreen switches asked for during the frame
};

struct KeyCase
{
    const char *Name;
    std::vector<KeyFrameExpectation> Frames;
};

TEST(HostKeyFilter, FramesOfKeyMessages)
{
    const KeyMessage WDown = {'W', true, false, false}, WRepeat = {'W', true, true, false},
                     WUp = {'W', false, true, false};
    const KeyMessage SpaceDown = {0x20, true, false, false}, SpaceUp = {0x20, false, true, false};
    const KeyMessage AltEnterDown = {0x0D, true, false, true}, AltEnterUp = {0x0D, false, true, true},
                     EnterDown = {0x0D, true, false, false}, EnterUp = {0x0D, false, true, false};
    const KeyMessage EscapeDown = {0x1B, true, false, false}, EscapeUp = {0x1B, false, true, false};
    const KeyMessage PDown = {'P', true, false, false}, PRepeat = {'P', true, true, false},
                     PUp = {'P', false, true, false};
    const KeyMessage AltF4 = {0x73, true, false, true}, F4 = {0x73, true, false, false},
                     AltF4Up = {0x73, false, true, true};

    const KeyCase Cases[] = {
        {"held key: one transition, then none; repeats ignored",
         {{{WDown}, 0, 1, 1, true, false, 0},
          {{WRepeat, WRepeat}, 0, 0, 1, true, false, 0},
          {{}, 0, 0, 1, true, false, 0},
          {{WUp}, 0, 1, 0, true, false, 0}}},
        {"press and release within one frame",
         {{{SpaceDown, SpaceUp}, 10, 2, 0, true, false, 0}, {{}, 10, 0, 0, true, false, 0}}},
        {"repeats within the press's own frame add nothing", {{{WDown, WRepeat, WRepeat}, 0, 1, 1, true, false, 0}}},
        {"release of a key that is up changes nothing", {{{WUp}, 0, 0, 0, true, false, 0}}},
        {"Alt+Enter records Enter and switches the display once",
         {{{AltEnterDown}, 9, 1, 1, true, false, 1}, {{AltEnterUp}, 9, 1, 0, true, false, 0}}},
        {"Enter alone does not switch", {{{EnterDown, EnterUp}, 9, 2, 0, true, false, 0}}},
        {"Escape records its slot and ends the loop on key down",
         {{{EscapeDown}, 8, 1, 1, false, false, 0}}},
        {"Escape's release alone ends nothing", {{{EscapeUp}, 8, 0, 0, true, false, 0}}},
        {"P flips the pause on each press, not on repeats or releases",
         {{{PDown}, 0, 0, 0, true, true, 0},
          {{PRepeat, PUp}, 0, 0, 0, true, true, 0},
          {{PDown, PUp}, 0, 0, 0, true, false, 0}}},
        {"Alt+F4 ends the loop; F4 alone and its release do not",
         {{{F4, AltF4Up}, 0, 0, 0, true, false, 0}, {{AltF4}, 0, 0, 0, false, false, 0}}},
    };

    for (const KeyCase &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Running = true;
        Paused = false;
        GameInput Inputs[2] = {};
        GameInput *New = &Inputs[0], *Old = &Inputs[1];
        for (size_t FrameIndex = 0; FrameIndex < Case.Frames.size(); ++FrameIndex)
        {
            SCOPED_TRACE(testing::Message() << "frame " << FrameIndex);
            const KeyFrameExpectation &Frame = Case.Frames[FrameIndex];
            PrepareFrameInput(New, Old, 1.0f);
            int Toggles = 0;
            for (const KeyMessage &Message : Frame.Messages)
            {
                u32 Actions = ProcessKeyMessage(New, Message.Code, Message.Down, Message.WasDown, Message.Alt);
                Toggles += (Actions & KeyAction_ToggleFullscreen) ? 1 : 0;
            }
            EXPECT_EQ(New->Keys[Frame.Slot].TransitionCount, Frame.TransitionCount);
            EXPECT_EQ(New->Keys[Frame.Slot].IsDown, Frame.IsDown);
            EXPECT_EQ(Running, Frame.Running);
            EXPECT_EQ(Paused, Frame.Paused);
            EXPECT_EQ(Toggles, Frame.Toggles);
            std::swap(New, Old);
        }
    }
    Running = false;
    Paused = false;
}

TEST(HostKeyFilter, AKeyAlreadyDownInTheRecordTakesNoNewPress)
{
    // A press whose release the window system never reported: pressing it again
    // changes nothing until it is next released.
    GameInput Input = {};
    Input.KeyW.IsDown = 1;
    ProcessKeyMessage(&Input, 'W', true, false, false);
    EXPECT_EQ(Input.KeyW.TransitionCount, 0);
    ProcessKeyMessage(&Input, 'W', false, true, false);
    EXPECT_EQ(Input.KeyW.TransitionCount, 1);
    EXPECT_EQ(Input.KeyW.IsDown, 0);
}

// A property of the two ways a record is prepared, over every run of passes: a
// pass after a frame the game took starts from that frame (PrepareFrameInput), a
// pass after one it did not take (paused, or paused in that pass) goes on with the
// record (PrepareInputDuringPause); W's messages arrive, repeats among them; and
// whether the game takes the record is left to chance, as a P would decide it.
// Whatever the run, the record holds W as it is now, and its transitions, from the
// state the game saw last, add up to that: an odd count exactly when it changed.
TEST(HostKeysAcrossAPause, EveryRecordHoldsTheKeyAsItIsAndTransitionsThatLeadThere)
{
    u32 Seed = 12345;
    auto Next = [&](u32 Range) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % Range;
    };
    for (int Run = 0; Run < 2000; ++Run)
    {
        GameInput Inputs[2] = {};
        GameInput *New = &Inputs[0], *Old = &Inputs[1];
        bool Physical = false, Taken = true;
        int ChangesSinceTaken = 0;
        for (int Pass = 0; Pass < 8; ++Pass)
        {
            if (Taken)
            {
                PrepareFrameInput(New, Old, 1.0f);
            }
            else
            {
                PrepareInputDuringPause(New, Old);
            }
            for (u32 Message = Next(4); Message > 0; --Message)
            {
                bool Down = Next(2), WasDown = Next(4) == 0 ? Down : Physical; // now and then a repeat
                ProcessKeyMessage(New, 'W', Down, WasDown, false);
                ChangesSinceTaken += Down != WasDown && Down != Physical;
                Physical = Down != WasDown ? Down : Physical;
            }
            SCOPED_TRACE(testing::Message() << "run " << Run << ", pass " << Pass);
            ASSERT_EQ(New->KeyW.IsDown, (u8)Physical);
            ASSERT_EQ(New->KeyW.TransitionCount % 2, New->KeyW.IsDown != Old->KeyW.IsDown ? 1 : 0);
            ASSERT_LE(New->KeyW.TransitionCount, ChangesSinceTaken);
            Taken = Next(3) != 0;
            if (Taken)
            {
                std::swap(New, Old);
                ChangesSinceTaken = 0;
            }
        }
    }
}

// The frame loop's input steps around a pause, as host_main runs them: each pass
// prepares the record (for a frame, or during the pause), drains the messages, and
// when not paused hands the record to the game and exchanges the two.
struct PauseCase
{
    const char *Name;
    bool WHeldBefore;                           // W down for the game when P is pressed
    std::vector<std::vector<KeyMessage>> Passes; // message batches after the pausing P
    ButtonState W;                              // what the first frame after the pause sees
};

TEST(HostKeysAcrossAPause, TheGameResumesWithTheKeysAsTheyAreNow)
{
    const KeyMessage P = {'P', true, false, false}, PUp = {'P', false, true, false};
    const KeyMessage WDown = {'W', true, false, false}, WUp = {'W', false, true, false};
    const PauseCase Cases[] = {
        {"held through the pause: still held, no transition", true, {{PUp}, {}, {P}}, {0, 1}},
        {"released during the pause: one release", true, {{PUp}, {WUp}, {}, {P}}, {1, 0}},
        {"pressed during the pause: one press", false, {{WDown}, {P}}, {1, 1}},
        {"tapped during the pause: nothing", false, {{WDown, WUp}, {P}}, {0, 0}},
        {"released and pressed again during the pause: nothing", true, {{WUp}, {WDown}, {P}}, {0, 1}},
        {"released in the pass that resumes, after P: one release", true, {{}, {P, WUp}}, {1, 0}},
        {"released during the pause, pressed again after P: both", true, {{WUp}, {P, WDown}}, {2, 1}},
    };
    for (const PauseCase &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Running = true;
        Paused = false;
        GameInput Inputs[2] = {};
        GameInput *New = &Inputs[0], *Old = &Inputs[1];
        std::vector<GameInput> Seen;
        auto Pass = [&](const std::vector<KeyMessage> &Messages) {
            if (Paused)
            {
                PrepareInputDuringPause(New, Old);
            }
            else
            {
                PrepareFrameInput(New, Old, 1.0f);
            }
            for (const KeyMessage &Message : Messages)
            {
                ProcessKeyMessage(New, Message.Code, Message.Down, Message.WasDown, Message.Alt);
            }
            if (!Paused)
            {
                Seen.push_back(*New);
                std::swap(New, Old);
            }
        };
        Pass(Case.WHeldBefore ? std::vector<KeyMessage>{WDown} : std::vector<KeyMessage>{});
        Pass({P});
        ASSERT_TRUE(Paused);
        size_t FramesBefore = Seen.size();
        for (const std::vector<KeyMessage> &Messages : Case.Passes)
        {
            Pass(Messages);
        }
        ASSERT_FALSE(Paused);
        ASSERT_EQ(Seen.size(), FramesBefore + 1) << "one frame, after the pause";
        EXPECT_EQ(Seen.back().KeyW.TransitionCount, Case.W.TransitionCount);
        EXPECT_EQ(Seen.back().KeyW.IsDown, Case.W.IsDown);
        // The next frame carries the state on as usual.
        Pass({});
        EXPECT_EQ(Seen.back().KeyW.TransitionCount, 0);
        EXPECT_EQ(Seen.back().KeyW.IsDown, Case.W.IsDown);
    }
    Running = false;
    Paused = false;
}

TEST(HostFrameInput, CarriesKeyStatesOverAndTakesFrameSecondsFromTimeScale)
{
    GameInput Previous = {};
    Previous.KeyW = {3, 1};
    Previous.KeyR = {1, 0};
    Previous.MouseButtons[2] = {1, 1};
    GameInput Input = {};
    for (ButtonState &Key : Input.Keys)
    {
        Key = {5, 1};
    }

    PrepareFrameInput(&Input, &Previous, 1.0f);
    for (i32 Slot = 0; Slot < GameKeyCount; ++Slot)
    {
        EXPECT_EQ(Input.Keys[Slot].TransitionCount, 0) << Slot;
        EXPECT_EQ(Input.Keys[Slot].IsDown, Previous.Keys[Slot].IsDown) << Slot;
    }
    EXPECT_EQ(Input.FrameSeconds, 0.016666668f);

    PrepareFrameInput(&Input, &Previous, 0.5f);
    EXPECT_EQ(Input.FrameSeconds, 0.5f * 0.016666668f);
    PrepareFrameInput(&Input, &Previous, 0.0f);
    EXPECT_EQ(Input.FrameSeconds, 0.0f);
}

TEST(HostWindowEvents, SizesIncludingZeroAreKeptAndQuitEndsTheLoop)
{
    const struct
    {
        i32 Width, Height;
        u32 KeptWidth, KeptHeight;
    } Cases[] = {{640, 480, 640, 480}, {0, 0, 0, 0}, {1920, 1080, 1920, 1080}, {-3, 7, 0, 7}};
    for (const auto &Case : Cases)
    {
        WindowResized(Case.Width, Case.Height);
        EXPECT_EQ(ClientWidth, Case.KeptWidth);
        EXPECT_EQ(ClientHeight, Case.KeptHeight);
    }
    WindowResized(1280, 720);

    Running = true;
    QuitRequested();
    EXPECT_FALSE(Running);
}

// A size past what the driver draws counts as the limit on that axis, also one
// reported before the limit was known.
TEST(HostWindowEvents, SizesPastTheDriversLimitAreKeptAtIt)
{
    WindowResized(20000, 300);
    SetClientSizeLimit(16384, 8192);
    EXPECT_EQ(ClientWidth, 16384u);
    EXPECT_EQ(ClientHeight, 300u);
    const struct
    {
        i32 Width, Height;
        u32 KeptWidth, KeptHeight;
    } Cases[] = {{32767, 32767, 16384, 8192}, {16384, 8192, 16384, 8192}, {16385, 100, 16384, 100},
                 {100, 8193, 100, 8192},      {640, 480, 640, 480},       {0, 0, 0, 0}};
    for (const auto &Case : Cases)
    {
        WindowResized(Case.Width, Case.Height);
        EXPECT_EQ(ClientWidth, Case.KeptWidth) << Case.Width << " x " << Case.Height;
        EXPECT_EQ(ClientHeight, Case.KeptHeight) << Case.Width << " x " << Case.Height;
    }
    SetClientSizeLimit(0, 0);
    WindowResized(1280, 720);
}

TEST(HostMouse, PositionIsFlippedAgainstTheClientHeight)
{
    const struct
    {
        i32 X, Y;
        u32 Height;
        f32 ExpectedX, ExpectedY;
    } Cases[] = {
        {0, 719, 720, 0, 0},       // bottom-left pixel of the client area
        {0, 720, 720, 0, -1},      // one pixel below it
        {1279, 0, 720, 1279, 719}, // top-right pixel
        {-5, -2, 720, -5, 721},    // above and left of the window
        {3, 0, 0, 3, -1},          // a 0 x 0 window
    };
    GameInput Previous = {};
    for (const auto &Case : Cases)
    {
        GameInput Input = {};
        // The picture is the whole client area here (1280 wide).
        SampleMouse(&Input, &Previous, Case.X, Case.Y, 0, Case.Height, PictureRect{0, 0, 1280, Case.Height});
        EXPECT_EQ(Input.MouseP.x, Case.ExpectedX) << Case.X << "," << Case.Y;
        EXPECT_EQ(Input.MouseP.y, Case.ExpectedY) << Case.X << "," << Case.Y;
    }
}

TEST(HostMouse, ButtonsAreSampledOncePerFrameInSlotOrder)
{
    GameInput Previous = {};
    Previous.MouseButtons[0] = {1, 1}; // left held since the last frame
    Previous.MouseButtons[2] = {1, 1}; // right, released now

    GameInput Input = {};
    // Bits: left, middle, right, X1, X2.
    SampleMouse(&Input, &Previous, 0, 0, (1u << 0) | (1u << 3), 720, PictureRect{0, 0, 1280, 720});
    const ButtonState Expected[GameMouseButtonCount] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}};
    for (u32 Slot = 0; Slot < GameMouseButtonCount; ++Slot)
    {
        EXPECT_EQ(Input.MouseButtons[Slot].TransitionCount, Expected[Slot].TransitionCount) << Slot;
        EXPECT_EQ(Input.MouseButtons[Slot].IsDown, Expected[Slot].IsDown) << Slot;
    }
}
