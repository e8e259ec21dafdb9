// host_input.cpp - how window events become the game's input and the host's own
// actions: the key table, the repeat filter, quit, pause and the fullscreen
// request, the client size and the picture's redraw, the keys across a pause,
// and the once-per-frame mouse sampling.
//
// Key codes are the virtual-key codes of the original target; every backend maps
// its own key events to them.
#include "host.h"

#include <stdio.h>

bool Running;
bool Paused;
bool RedrawRequested;
u32 LoopKeyPresses;
u32 ClientWidth = HostInitialClientWidth;
u32 ClientHeight = HostInitialClientHeight;
u32 MaxClientWidth;
u32 MaxClientHeight;

// The key code of each GameInput key slot, in slot order.
static const u32 KeyCodeBySlot[GameKeyCount] = {
    VirtualKey_W,      VirtualKey_S,     VirtualKey_A,     VirtualKey_D,    VirtualKey_Up,
    VirtualKey_Down,   VirtualKey_Left,  VirtualKey_Right, VirtualKey_Escape,
    VirtualKey_Enter,  VirtualKey_Space, VirtualKey_Q,     VirtualKey_E,    VirtualKey_R,
};

i32 KeySlotForCode(u32 Code)
{
    for (u32 Slot = 0; Slot < GameKeyCount; ++Slot)
    {
        if (KeyCodeBySlot[Slot] == Code)
        {
            return (i32)Slot;
        }
    }
    return -1;
}

u32 KeyboardSlotsHeld;
u32 GamepadSlotsHeld;

void HoldKeySlot(GameInput *Input, u32 *Held, u32 Slot, bool Down)
{
    u32 Bit = 1u << Slot;
    *Held = Down ? (*Held | Bit) : (*Held & ~Bit);
    u8 IsDown = ((KeyboardSlotsHeld | GamepadSlotsHeld) & Bit) ? 1 : 0;
    ButtonState *Button = &Input->Keys[Slot];
    if (Button->IsDown != IsDown)
    {
        ++Button->TransitionCount;
        Button->IsDown = IsDown;
    }
}

void TogglePause()
{
    Paused = !Paused;
    RedrawRequested = true; // the paused picture is marked as such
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
        HoldKeySlot(Input, &KeyboardSlotsHeld, (u32)Slot, Down);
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
            TogglePause();
        }
        if (Code == VirtualKey_L)
        {
            ++LoopKeyPresses; // the host's own key: L has no slot in the game's input
        }
        if (VolumeKeyPressed(&HostVolume, Code))
        {
            RedrawRequested = true; // a paused picture shows the new level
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

static u32 WithinLimit(u32 Size, u32 Limit)
{
    return Limit && Size > Limit ? Limit : Size;
}

void WindowResized(i32 Width, i32 Height)
{
    ClientWidth = WithinLimit(Width > 0 ? (u32)Width : 0, MaxClientWidth);
    ClientHeight = WithinLimit(Height > 0 ? (u32)Height : 0, MaxClientHeight);
    RedrawRequested = true;
}

void WindowExposed()
{
    RedrawRequested = true;
}

void SetClientSizeLimit(u32 MaxWidth, u32 MaxHeight)
{
    MaxClientWidth = MaxWidth;
    MaxClientHeight = MaxHeight;
    WindowResized((i32)ClientWidth, (i32)ClientHeight);
}

// Past the driver's limit its buffers cannot be had (some drivers overflow their
// own size arithmetic and crash). The window's size is checked where the driver
// takes it from, not from the events: a resize by another program may not have
// been reported yet when the frame is drawn, and one undone at once may never be.
void KeepWindowWithinLimit()
{
    static bool Told;
    u32 Width = 0, Height = 0;
    if (MaxClientWidth && BackendLimitClientSize(MaxClientWidth, MaxClientHeight, &Width, &Height) && !Told)
    {
        Told = true;
        char Line[160];
        snprintf(Line, sizeof(Line), "A window of %u x %u is more than the OpenGL driver can draw; kept at %u x %u",
                 Width, Height, WithinLimit(Width, MaxClientWidth), WithinLimit(Height, MaxClientHeight));
        Log(Line);
    }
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

void PrepareInputDuringPause(GameInput *Input, const GameInput *Previous)
{
    for (u32 Index = 0; Index < GameKeyCount; ++Index)
    {
        ButtonState *Key = &Input->Keys[Index];
        Key->TransitionCount = Key->IsDown != Previous->Keys[Index].IsDown ? 1 : 0;
    }
}

void SampleMouse(GameInput *Input, const GameInput *Previous, i32 ClientX, i32 ClientY, u32 ButtonsDown,
                 u32 ClientHeight, PictureRect Picture)
{
    // Signed arithmetic: a cursor left of or below the picture gives a negative value.
    Input->MouseP.x = (f32)((i64)ClientX - (i64)Picture.X);
    Input->MouseP.y = (f32)((i64)ClientHeight - (i64)ClientY - 1 - (i64)Picture.Y);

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
