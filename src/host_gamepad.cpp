// host_gamepad.cpp - the gamepad's sticks and buttons as the game's keys, the
// host's pause and an aim point of the host's own (host_gamepad.h). Every
// backend hands its gamepad over as XInput would; the rules are here alone.
#include "host_gamepad.h"

#include <math.h>
#include <stdio.h>

enum
{
    GameSlot_W = 0,
    GameSlot_S = 1,
    GameSlot_A = 2,
    GameSlot_D = 3,
    GameSlot_Space = 10,
    GameSlot_E = 12,
    GameSlot_R = 13,
};
static_assert(GameKeyCount <= 32, "a bit for every key slot");

// The stick's share in one axis past which that way counts: sin 22.5 degrees,
// squared, so that each of the eight ways takes an eighth of the circle.
#define GamepadEighthShareSquared 0.14644661f

static f32 Squared(i32 Value)
{
    return (f32)Value * (f32)Value;
}

// The left stick's directions, eight ways: a push mostly across flies without
// touching W or S (which slow the flight).
static u32 StickSlots(i32 X, i32 Y)
{
    f32 LengthSquared = Squared(X) + Squared(Y);
    if (LengthSquared <= Squared(GamepadLeftDeadZone))
    {
        return 0;
    }
    u32 Slots = 0;
    if (Squared(X) > GamepadEighthShareSquared * LengthSquared)
    {
        Slots |= 1u << (X < 0 ? GameSlot_A : GameSlot_D);
    }
    if (Squared(Y) > GamepadEighthShareSquared * LengthSquared)
    {
        Slots |= 1u << (Y < 0 ? GameSlot_S : GameSlot_W);
    }
    return Slots;
}

// Past the dead zone, from 0 at its edge to 1 at the stick's rim.
static V2 StickPastDeadZone(i32 X, i32 Y, i32 DeadZone)
{
    f32 Length = sqrtf(Squared(X) + Squared(Y));
    if (Length <= (f32)DeadZone)
    {
        return V2{0, 0};
    }
    f32 Share = (Length - (f32)DeadZone) / (32767.0f - (f32)DeadZone);
    if (Share > 1.0f)
    {
        Share = 1.0f;
    }
    return V2{Share * (f32)X / Length, Share * (f32)Y / Length};
}

GamepadMapping MapGamepad(const BackendGamepadState *State)
{
    GamepadMapping Mapping = {};
    if (!State->Id)
    {
        return Mapping;
    }
    struct ButtonSlot
    {
        u32 Button;
        u32 Slot;
    };
    static const ButtonSlot Buttons[] = {
        {BackendGamepad_DPadUp, GameSlot_W},     {BackendGamepad_DPadDown, GameSlot_S},
        {BackendGamepad_DPadLeft, GameSlot_A},   {BackendGamepad_DPadRight, GameSlot_D},
        {BackendGamepad_South, GameSlot_Space},  {BackendGamepad_West, GameSlot_E},
        {BackendGamepad_Back, GameSlot_R},
    };
    for (const ButtonSlot &Entry : Buttons)
    {
        if (State->Buttons & Entry.Button)
        {
            Mapping.HeldSlots |= 1u << Entry.Slot;
        }
    }
    Mapping.HeldSlots |= StickSlots(State->LeftX, State->LeftY);
    Mapping.Start = (State->Buttons & BackendGamepad_Start) != 0;
    Mapping.Aim = StickPastDeadZone(State->RightX, State->RightY, GamepadRightDeadZone);
    return Mapping;
}

static void LogGamepad(const char *Event, const BackendGamepadState *State)
{
    char Line[BackendGamepadNameSize + 64];
    snprintf(Line, sizeof(Line), "Gamepad %s: %s", Event, State->Name[0] ? State->Name : "(no name)");
    Log(Line);
}

void StartGamepads(Gamepad *Pad)
{
    *Pad = {};
    char Reason[256] = "";
    if (BackendStartGamepads(Reason, sizeof(Reason)) != BackendGamepads_Started)
    {
        char Line[320];
        snprintf(Line, sizeof(Line), "No gamepad interface (%s): keyboard and mouse only", Reason);
        Log(Line);
        return;
    }
    BackendReadGamepad(&Pad->Last);
    if (Pad->Last.Id)
    {
        LogGamepad("connected", &Pad->Last);
    }
    else
    {
        Log("No gamepad: keyboard and mouse only");
    }
}

void TakeGamepadInput(Gamepad *Pad, GameInput *Input)
{
    BackendGamepadState State = {};
    BackendReadGamepad(&State);
    ApplyGamepadState(Pad, &State, Input);
}

void ApplyGamepadState(Gamepad *Pad, const BackendGamepadState *State, GameInput *Input)
{
    if (State->Id != Pad->Last.Id)
    {
        if (Pad->Last.Id)
        {
            LogGamepad("removed", &Pad->Last);
        }
        if (State->Id)
        {
            LogGamepad("connected", State);
        }
    }
    Pad->Last = *State;

    GamepadMapping Mapping = MapGamepad(State);
    u32 Changed = Mapping.HeldSlots ^ GamepadSlotsHeld;
    for (u32 Slot = 0; Slot < GameKeyCount; ++Slot)
    {
        if (Changed & (1u << Slot))
        {
            HoldKeySlot(Input, &GamepadSlotsHeld, Slot, (Mapping.HeldSlots >> Slot) & 1);
        }
    }
    if (Mapping.Start && !Pad->StartDown)
    {
        TogglePause();
    }
    Pad->StartDown = Mapping.Start;
}

static f32 Clamped(f32 Value, f32 Low, f32 High)
{
    return Value < Low ? Low : (Value > High ? High : Value);
}

void AimWithGamepad(Gamepad *Pad, GameInput *Input, i32 ClientX, i32 ClientY, PictureRect Picture)
{
    bool MouseMoved = Pad->MouseKnown && (ClientX != Pad->MouseX || ClientY != Pad->MouseY);
    Pad->MouseKnown = true;
    Pad->MouseX = ClientX;
    Pad->MouseY = ClientY;
    if (MouseMoved || !Picture.Width || !Picture.Height)
    {
        Pad->Aiming = false;
    }
    if (!Picture.Width || !Picture.Height)
    {
        return;
    }
    f32 Width = (f32)Picture.Width, Height = (f32)Picture.Height;
    V2 Aim = MapGamepad(&Pad->Last).Aim;
    if (!Pad->Aiming && (Aim.x != 0 || Aim.y != 0))
    {
        // From where the mouse points, kept to the picture.
        Pad->Aiming = true;
        Pad->AimP = V2{Clamped(Input->MouseP.x / Width, 0, 1), Clamped(Input->MouseP.y / Height, 0, 1)};
    }
    if (!Pad->Aiming)
    {
        return;
    }
    // The same distance in pixels across as up: both in picture heights.
    f32 Step = GamepadAimHeightsPerSecond * TargetFrameSeconds;
    Pad->AimP.x = Clamped(Pad->AimP.x + Aim.x * Step * Height / Width, 0, 1);
    Pad->AimP.y = Clamped(Pad->AimP.y + Aim.y * Step, 0, 1);
    // Within the picture's pixels: its right and top edges are one past the last.
    Input->MouseP = V2{Clamped(Pad->AimP.x * Width, 0, Width - 1), Clamped(Pad->AimP.y * Height, 0, Height - 1)};
}

// Two bars, dark under light, so the cross shows on sky and ground alike.
#define GamepadCrossPixels 15.0f
#define GamepadCrossBarPixels 3.0f
static const V4 GamepadCrossEdgeColor = {0.0f, 0.0f, 0.0f, 0.8f};
static const V4 GamepadCrossColor = {1.0f, 1.0f, 1.0f, 1.0f};

void AppendGamepadCross(const Gamepad *Pad, RenderCommands *Commands)
{
    // Without a focal length the game has drawn no picture to aim in.
    if (!Pad->Aiming || !(Commands->FocalLength > 0) || !Commands->WindowWidth || !Commands->WindowHeight)
    {
        return;
    }
    u8 *Limit = Commands->PushBufferBase + Commands->PushBufferSize;
    f32 Width = (f32)Commands->WindowWidth, Height = (f32)Commands->WindowHeight;
    // The camera's origin at the picture's bottom-left corner, as MouseP's.
    if (!AppendPixelCamera(Commands, Limit, -0.5f * Width, -0.5f * Height))
    {
        return;
    }
    V2 P = {Clamped(Pad->AimP.x * Width, 0, Width - 1), Clamped(Pad->AimP.y * Height, 0, Height - 1)};
    const f32 Edge = 2.0f;
    const V2 Across = {GamepadCrossPixels, GamepadCrossBarPixels}, Up = {GamepadCrossBarPixels, GamepadCrossPixels};
    struct Bar
    {
        V2 Dim;
        V4 Color;
    };
    const Bar Bars[] = {
        {V2{Across.x + Edge, Across.y + Edge}, GamepadCrossEdgeColor},
        {V2{Up.x + Edge, Up.y + Edge}, GamepadCrossEdgeColor},
        {Across, GamepadCrossColor},
        {Up, GamepadCrossColor},
    };
    for (const Bar &Each : Bars)
    {
        if (!AppendHostBox(Commands, Limit, P, Each.Dim, Each.Color))
        {
            return;
        }
    }
}
