// test_host_gamepad.cpp - the gamepad's rules on XInput's own terms (the Windows
// backend hands its states over as they come, the Linux one in the same form):
// which game keys a state holds, how the keys change beside the keyboard's from
// frame to frame, and where the right stick moves the aim.
#include "host_gamepad.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Feeds hand-built gamepad states through the host's three gamepad steps and compares the outcome
// with tables of cases. MapGamepad is checked on single states. ApplyGamepadState is checked over
// runs of frames, after the keyboard's messages have gone into the same record. AimWithGamepad is
// checked over repeated steps, each after SampleMouse has written the mouse's position. The
// held-slot masks and the pause flag are globals, so the frame test clears them around its cases.
// The masks below set the bit of the key's slot number: Space is slot 10, so 1u << 10.
enum : u32
{
    W = 1u << 0,
    S = 1u << 1,
    A = 1u << 2,
    D = 1u << 3,
    Space = 1u << 10,
    E = 1u << 12,
    R = 1u << 13,
};

// Builds one state by hand. Buttons stand between the two sticks in the argument order, so a
// right-stick state has to spell out a 0 for them. Positive Y is up, and an axis runs from -32768
// to 32767. Id 0 stands for no gamepad, which is why the default is 1.
static BackendGamepadState Pad(i16 LeftX, i16 LeftY, u32 Buttons = 0, i16 RightX = 0, i16 RightY = 0, u32 Id = 1)
{
    BackendGamepadState State = {};
    State.Id = Id;
    State.LeftX = LeftX;
    State.LeftY = LeftY;
    State.RightX = RightX;
    State.RightY = RightY;
    State.Buttons = Buttons;
    return State;
}

struct MappingCase
{
    const char *Name;
    BackendGamepadState State;
    u32 HeldSlots;
    bool Start;
    V2 Aim;
};

// Maps each state on its own, with nothing carried from one case to the next.
TEST(GamepadMapping, XInputStatesToGameKeysAndAim)
{
    // Two left-stick cases rule out a plain test per axis. (6000, -6000) has a length of about
    // 8485, past the round dead zone though neither axis is alone, so D and S are both held.
    // (30000, 9000) is far outside it but points only about 17 degrees above the horizontal, so W
    // must stay out.
    const MappingCase Cases[] = {
        {"at rest", Pad(0, 0), 0, false, {0, 0}},
        {"no gamepad: whatever the record holds counts for nothing", Pad(-32768, 0, 0xFFFF, 32767, 0, 0), 0, false,
         {0, 0}},
        {"left stick at the dead zone's edge", Pad(GamepadLeftDeadZone, 0), 0, false, {0, 0}},
        {"left stick just past it", Pad(GamepadLeftDeadZone + 1, 0), D, false, {0, 0}},
        {"left stick fully left", Pad(-32768, 0), A, false, {0, 0}},
        {"left stick up and down are W and S", Pad(0, 32767), W, false, {0, 0}},
        {"left stick down", Pad(0, -32768), S, false, {0, 0}},
        {"mostly across: no W to slow the flight", Pad(30000, 9000), D, false, {0, 0}},
        {"a diagonal holds both", Pad(-25000, 25000), A | W, false, {0, 0}},
        {"the dead zone is round: each axis inside it, together past it", Pad(6000, -6000), D | S, false, {0, 0}},
        {"d-pad up, down, left, right",
         Pad(0, 0, BackendGamepad_DPadUp | BackendGamepad_DPadDown | BackendGamepad_DPadLeft |
                       BackendGamepad_DPadRight),
         W | S | A | D, false, {0, 0}},
        {"d-pad and stick together", Pad(32767, 0, BackendGamepad_DPadLeft), A | D, false, {0, 0}},
        {"south fires, west recharges, back is R",
         Pad(0, 0, BackendGamepad_South | BackendGamepad_West | BackendGamepad_Back), Space | E | R, false, {0, 0}},
        {"east, north and the shoulders hold nothing", Pad(0, 0, BackendGamepad_East | BackendGamepad_North | 0x0300),
         0, false, {0, 0}},
        {"start is the host's, not the game's", Pad(0, 0, BackendGamepad_Start), 0, true, {0, 0}},
        {"right stick inside its dead zone", Pad(0, 0, 0, GamepadRightDeadZone, 0), 0, false, {0, 0}},
        {"right stick fully right", Pad(0, 0, 0, 32767, 0), 0, false, {1, 0}},
        {"right stick fully down (its rim counts as one)", Pad(0, 0, 0, 0, -32768), 0, false, {0, -1}},
        {"right stick halfway past its dead zone", Pad(0, 0, 0, 0, (GamepadRightDeadZone + 32767) / 2), 0, false,
         {0, 0.5f}},
        {"the right stick flies nothing, the left aims nothing", Pad(-32768, 0, 0, 32767, 0), A, false, {1, 0}},
    };
    for (const MappingCase &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        GamepadMapping Mapping = MapGamepad(&Case.State);
        // The whole mask is compared, so a key held by mistake fails the case just as a missing
        // one does.
        EXPECT_EQ(Mapping.HeldSlots, Case.HeldSlots);
        EXPECT_EQ(Mapping.Start, Case.Start);
        EXPECT_NEAR(Mapping.Aim.x, Case.Aim.x, 1e-4f);
        EXPECT_NEAR(Mapping.Aim.y, Case.Aim.y, 1e-4f);
    }
}

// One frame: the keyboard's messages, then the gamepad's state, as the frame loop
// takes them; then one key checked.
struct PadFrame
{
    std::vector<std::pair<u32, bool>> Keyboard; // virtual-key code, down
    BackendGamepadState State;
    // A slot index here, not a mask as in MappingCase: 10 is Space, 3 is D.
    u32 Slot;
    ButtonState Key; // transitions, down
    bool Paused;
};

struct PadCase
{
    const char *Name;
    std::vector<PadFrame> Frames;
};

// Plays each case as consecutive frames. A key held by either device counts as down, so a
// transition is due only when the two together change: with Space down on the keyboard, pressing
// and releasing the south button leaves the count at 0.
TEST(GamepadKeys, FramesOfGamepadStatesBesideTheKeyboard)
{
    const BackendGamepadState Rest = Pad(0, 0), Fire = Pad(0, 0, BackendGamepad_South),
                              Right = Pad(32767, 0), Start = Pad(0, 0, BackendGamepad_Start), None = Pad(0, 0, 0, 0, 0, 0);
    const u32 SpaceKey = 0x20, DKey = 'D';
    const PadCase Cases[] = {
        {"a held button is one press, and one release",
         {{{}, Fire, 10, {1, 1}, false},
          {{}, Fire, 10, {0, 1}, false},
          {{}, Fire, 10, {0, 1}, false},
          {{}, Rest, 10, {1, 0}, false}}},
        {"the stick held over frames: one press",
         {{{}, Right, 3, {1, 1}, false}, {{}, Pad(20000, 3000), 3, {0, 1}, false}, {{}, Rest, 3, {1, 0}, false}}},
        {"Space held on the keyboard: the button adds and takes away nothing",
         {{{{SpaceKey, true}}, Rest, 10, {1, 1}, false},
          {{}, Fire, 10, {0, 1}, false},
          {{}, Rest, 10, {0, 1}, false},
          {{{SpaceKey, false}}, Rest, 10, {1, 0}, false}}},
        {"D tapped on the keyboard while the stick holds it",
         {{{}, Right, 3, {1, 1}, false}, {{{DKey, true}, {DKey, false}}, Right, 3, {0, 1}, false}}},
        {"the keyboard lets go first, then the gamepad",
         {{{{SpaceKey, true}}, Fire, 10, {1, 1}, false},
          {{{SpaceKey, false}}, Fire, 10, {0, 1}, false},
          {{}, Rest, 10, {1, 0}, false}}},
        {"pulled out while fire is held: released",
         {{{}, Fire, 10, {1, 1}, false}, {{}, None, 10, {1, 0}, false}, {{}, None, 10, {0, 0}, false}}},
        {"another gamepad takes over holding the same: still held, no new press",
         {{{}, Fire, 10, {1, 1}, false}, {{}, Pad(0, 0, BackendGamepad_South, 0, 0, 9), 10, {0, 1}, false}}},
        {"start pauses once while held, and resumes on the next press",
         {{{}, Start, 0, {0, 0}, true},
          {{}, Start, 0, {0, 0}, true},
          {{}, Rest, 0, {0, 0}, true},
          {{}, Start, 0, {0, 0}, false}}},
    };
    for (const PadCase &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // These globals outlast a case. The one that taps D ends with the stick still holding it,
        // and the next case has to start with nothing held.
        KeyboardSlotsHeld = 0;
        GamepadSlotsHeld = 0;
        Paused = false;
        Gamepad Controller = {};
        GameInput Inputs[2] = {};
        // The two records change places after each frame, so what one frame ends with is what the
        // next one starts from.
        GameInput *New = &Inputs[0], *Old = &Inputs[1];
        for (size_t Index = 0; Index < Case.Frames.size(); ++Index)
        {
            SCOPED_TRACE(testing::Message() << "frame " << Index);
            const PadFrame &Frame = Case.Frames[Index];
            // Has to come first: it sets the transition counts to zero and takes over which keys
            // were down from the old record. The messages and the gamepad then add their changes
            // to that.
            PrepareFrameInput(New, Old, 1.0f);
            for (const auto &Message : Frame.Keyboard)
            {
                // WasDown is passed as the opposite of Down, so each message counts as a real
                // change and is not dropped as a repeat. The last argument says that Alt is up.
                ProcessKeyMessage(New, Message.first, Message.second, !Message.second, false);
            }
            // Comes after the keyboard's messages, so the gamepad is weighed against keys already
            // up to date. Space and the south button going down in the same frame must give one
            // transition, not two.
            ApplyGamepadState(&Controller, &Frame.State, New);
            EXPECT_EQ(New->Keys[Frame.Slot].TransitionCount, Frame.Key.TransitionCount);
            EXPECT_EQ(New->Keys[Frame.Slot].IsDown, Frame.Key.IsDown);
            EXPECT_EQ(Paused, Frame.Paused);
            std::swap(New, Old);
        }
    }
    KeyboardSlotsHeld = 0;
    GamepadSlotsHeld = 0;
    Paused = false;
}

// The aim over steps in a 1280 x 720 picture filling the window, the mouse
// sampled first as the frame loop does.
struct AimStep
{
    i32 MouseX, MouseY; // the cursor in the client area
    BackendGamepadState State;
    // Each step moves the aim by a sixtieth of a second: 540 / 60 = 9 pixels at full tilt.
    u32 Steps;
    // Counted from the bottom of the picture, while MouseY counts from the top: a cursor at 360
    // gives 720 - 1 - 360 = 359.
    V2 MouseP; // what the game gets after them
};

struct AimCase
{
    const char *Name;
    std::vector<AimStep> Steps;
};

// Runs the parts of a case one after another on the same controller, so a later part starts from
// the aim the earlier one left. With the cursor unmoved at (100, 100), the second part of the
// clamping case goes up from (0, 619) and stops at 719, the top row.
TEST(GamepadAim, TheRightStickMovesTheAimAtASteadySpeedAndTheMouseTakesItBack)
{
    const PictureRect Picture = {0, 0, 1280, 720};
    // -20728 lies halfway between XInput's right-stick dead zone of 8689 and the rim at 32767, so
    // it moves the aim at half speed: 270 pixels in 60 steps instead of 540.
    const BackendGamepadState Rest = Pad(0, 0), AimRight = Pad(0, 0, 0, 32767, 0), AimUp = Pad(0, 0, 0, 0, 32767),
                              AimLeft = Pad(0, 0, 0, -32768, 0), AimHalfDown = Pad(0, 0, 0, 0, -20728);
    // A second at full tilt moves 0.75 of the picture's height: 540 pixels.
    const AimCase Cases[] = {
        {"the mouse alone: MouseP is the mouse's", {{640, 360, Rest, 10, {640, 359}}}},
        {"a second fully right, from where the mouse pointed", {{640, 360, AimRight, 60, {1180, 359}}}},
        {"as far up as across: half a second up", {{640, 360, AimUp, 30, {640, 359 + 270}}}},
        {"half over, half the speed", {{640, 360, AimHalfDown, 60, {640, 359 - 270}}}},
        {"the stick let go: the aim stays", {{640, 360, AimRight, 60, {1180, 359}}, {640, 360, Rest, 30, {1180, 359}}}},
        {"kept inside the picture", {{100, 100, AimLeft, 120, {0, 619}}, {100, 100, AimUp, 120, {0, 719}}}},
        {"the mouse moves: the aim is the mouse's again",
         {{640, 360, AimRight, 60, {1180, 359}}, {641, 360, Rest, 1, {641, 359}}}},
        {"the stick again after the mouse: from the mouse",
         {{640, 360, AimRight, 60, {1180, 359}}, {100, 360, AimRight, 60, {640, 359}}}},
    };
    for (const AimCase &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gamepad Controller = {};
        GameInput Input = {}, Previous = {};
        for (size_t Index = 0; Index < Case.Steps.size(); ++Index)
        {
            SCOPED_TRACE(testing::Message() << "part " << Index);
            const AimStep &Step = Case.Steps[Index];
            // AimWithGamepad is given no state of its own; it reads the stick from
            // Controller.Last, which is set directly here without going through ApplyGamepadState.
            Controller.Last = Step.State;
            for (u32 Count = 0; Count < Step.Steps; ++Count)
            {
                // Writes the cursor's position into MouseP on every step, so the aim gathered so
                // far has to live in the controller. AimWithGamepad must follow to put it back; in
                // the other order the sample would overwrite it.
                SampleMouse(&Input, &Previous, Step.MouseX, Step.MouseY, 0, 720, Picture);
                AimWithGamepad(&Controller, &Input, Step.MouseX, Step.MouseY, Picture);
            }
            // Half a pixel allows for rounding summed over the steps, yet still tells the cursor
            // at 641 from the one at 640.
            EXPECT_NEAR(Input.MouseP.x, Step.MouseP.x, 0.5f);
            EXPECT_NEAR(Input.MouseP.y, Step.MouseP.y, 0.5f);
        }
    }
}

// The cursor keeps its client coordinates while the picture changes under it, so the resize must
// not pass for a mouse movement that takes the aim back.
TEST(GamepadAim, AResizeKeepsTheAimAtItsPlaceInThePicture)
{
    Gamepad Controller = {};
    GameInput Input = {}, Previous = {};
    Controller.Last = Pad(0, 0, 0, 32767, 0);
    SampleMouse(&Input, &Previous, 640, 360, 0, 720, PictureRect{0, 0, 1280, 720});
    AimWithGamepad(&Controller, &Input, 640, 360, PictureRect{0, 0, 1280, 720});
    // One step right of the mouse is 649, so the share is about 0.507 of the width.
    f32 Across = Input.MouseP.x / 1280.0f;

    // Half the size, between bars: the same share of the picture, the stick at rest.
    Controller.Last = Pad(0, 0);
    PictureRect Smaller = {100, 0, 640, 360};
    SampleMouse(&Input, &Previous, 640, 360, 0, 360, Smaller);
    AimWithGamepad(&Controller, &Input, 640, 360, Smaller);
    // 0.507 of 640 is about 324.5, and the tolerance of 0.001 is 0.64 of a pixel at this width.
    EXPECT_NEAR(Input.MouseP.x / 640.0f, Across, 1e-3f);
    // The height keeps its share too: 359 / 720 of 360 is 179.5, within the one pixel allowed.
    EXPECT_NEAR(Input.MouseP.y, 180, 1.0f);
}
