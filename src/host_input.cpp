// host_input.cpp - how window events become the game's input and the host's own
// actions: the key table, the repeat filter, quit, pause and the fullscreen
// request, the client size, and the once-per-frame mouse sampling.
//
// Key codes are the virtual-key codes of the original target; every backend maps
// its own key events to them.
#include "host.h"

bool Running;
bool Paused;
u32 ClientWidth = HostInitialClientWidth;
u32 ClientHeight = HostInitialClientHeight;

struct KeySlot
{
    u32 Code;
    i32 Slot;
};

static const KeySlot KeyTable[GameKeyCount] = {
    {VirtualKey_W, 0},      {VirtualKey_S, 1},     {VirtualKey_A, 2},      {VirtualKey_D, 3},
    {VirtualKey_Up, 4},     {VirtualKey_Down, 5},  {VirtualKey_Left, 6},   {VirtualKey_Right, 7},
    {VirtualKey_Escape, 8}, {VirtualKey_Enter, 9}, {VirtualKey_Space, 10}, {VirtualKey_Q, 11},
    {VirtualKey_E, 12},     {VirtualKey_R, 13},
};

i32 KeySlotForCode(u32 Code)
{
    for (u32 Index = 0; Index < ArrayCount(KeyTable); ++Index)
    {
        if (KeyTable[Index].Code == Code)
        {
            return KeyTable[Index].Slot;
        }
    }
    return -1;
}

u32 ProcessKeyMessage(GameInput *Input, u32 Code, bool Down, bool WasDown, bool AltDown)
{
    // Auto-repeat (or a release of a key already up): the state has not changed.
    if (Down == WasDown)
    {
        return 0;
    }

    i32 Slot = KeySlotForCode(Code);
    if (Slot >= 0)
    {
        ButtonState *Button = &Input->Keys[Slot];
        if (Button->IsDown != (u8)Down)
        {
            ++Button->TransitionCount;
            Button->IsDown = (u8)Down;
        }
    }

    // The host's own actions happen on key down only.
    u32 Actions = 0;
    if (Down)
    {
        if (Code == VirtualKey_Escape)
        {
            Running = false;
        }
        if (Code == VirtualKey_P)
        {
            Paused = !Paused;
        }
        if (AltDown && Code == VirtualKey_F4)
        {
            Running = false;
        }
        if (AltDown && Code == VirtualKey_Enter)
        {
            Actions |= KeyAction_ToggleFullscreen;
        }
    }
    return Actions;
}

void WindowResized(i32 Width, i32 Height)
{
    ClientWidth = Width > 0 ? (u32)Width : 0;
    ClientHeight = Height > 0 ? (u32)Height : 0;
}

void QuitRequested()
{
    Running = false;
}

void PrepareFrameInput(GameInput *Input, const GameInput *Previous, f32 TimeScale)
{
    Input->FrameSeconds = TimeScale * TargetFrameSeconds;
    for (u32 Index = 0; Index < GameKeyCount; ++Index)
    {
        Input->Keys[Index].TransitionCount = 0;
        Input->Keys[Index].IsDown = Previous->Keys[Index].IsDown;
    }
}

void SampleMouse(GameInput *Input, const GameInput *Previous, i32 ClientX, i32 ClientY, u32 ButtonsDown,
                 u32 Height)
{
    // Signed arithmetic: a cursor below the client area gives a negative y.
    Input->MouseP.x = (f32)ClientX;
    Input->MouseP.y = (f32)((i64)Height - (i64)ClientY - 1);

    for (u32 Index = 0; Index < GameMouseButtonCount; ++Index)
    {
        ButtonState Button = Previous->MouseButtons[Index];
        Button.TransitionCount = 0;
        u8 IsDown = (ButtonsDown >> Index) & 1;
        if (IsDown != Button.IsDown)
        {
            Button.TransitionCount = 1;
            Button.IsDown = IsDown;
        }
        Input->MouseButtons[Index] = Button;
    }
}
