// host_gamepad.h - a gamepad beside the keyboard and mouse: its sticks and
// buttons become the game keys the keyboard sets, the host's pause, and an aim
// point the host moves across the picture. The game still reads only its keys
// and mouse.
#pragma once

#include "host.h"

// Stick values inside these radii count as at rest (XInput's own dead zones).
#define GamepadLeftDeadZone 7849
#define GamepadRightDeadZone 8689

// How fast the right stick, fully over, moves the aim point: in picture heights a
// second, across as well as up, so the same in every window.
#define GamepadAimHeightsPerSecond 0.75f

// What one gamepad state asks for.
struct GamepadMapping
{
    u32 HeldSlots; // game key slots held, a bit each (1 << slot)
    bool Start;    // the host's pause key
    V2 Aim;        // the right stick past its dead zone, each axis -1 to 1, y up
};

// Left stick (eight ways, past its dead zone) and d-pad fly: A / D across, W / S
// up and down, as the keys do. South fires (Space), west recharges (E), Back is
// R (a new game after a game over).
GamepadMapping MapGamepad(const BackendGamepadState *State);

// The gamepad's part in the host's input, kept for the run.
struct Gamepad
{
    BackendGamepadState Last; // as read at the last frame
    bool StartDown;
    // The aim point, while the right stick has it, in fractions of the picture
    // from its bottom-left corner (so a resize keeps it where it is).
    bool Aiming;
    V2 AimP;
    bool MouseKnown; // the cursor's place in the client area at the last step
    i32 MouseX, MouseY;
};

// Start-up: the gamepad interface, and in the log what there is: a gamepad, or
// keyboard and mouse only, said once.
void StartGamepads(Gamepad *Pad);

// After the window's events: the gamepad read, its keys held or let go (one
// transition a change, a key down while either the keyboard or the gamepad
// holds it), Start pausing as P does, and a gamepad plugged in or pulled out
// logged. One pulled out lets go of everything it held.
void TakeGamepadInput(Gamepad *Pad, GameInput *Input);

// The same for a state read already (TakeGamepadInput reads the backend's).
void ApplyGamepadState(Gamepad *Pad, const BackendGamepadState *State, GameInput *Input);

// In each step, after the mouse was sampled (ClientX, ClientY: the cursor in the
// client area): the right stick moves the aim point for one step, starting from
// where the mouse pointed, and gives it to the game as MouseP; the mouse takes
// the aim back when it moves.
void AimWithGamepad(Gamepad *Pad, GameInput *Input, i32 ClientX, i32 ClientY, PictureRect Picture);

// While the gamepad aims: a small cross where the aim point is, appended to the
// frame's closed list (no cursor shows it).
void AppendGamepadCross(const Gamepad *Pad, RenderCommands *Commands);
