// engine_picture.h - camera and HUD: the world camera with its shake, the
// background layers, the Pillar with its outline and energy bar, the screen camera
// with the full-window overlay, and the texture and font requests they need.
//
// Everything leaves as render commands; the renderer paints in push order, so the
// order of these calls in the frame is the painting order.
#pragma once

#include "game_interface.h"

struct GameState;
struct TransientState;
struct RenderCommands;
struct LoadedTexture;
struct Entity;

#define CameraDistanceBack 20.0f

// Takes a slot and pushes its load command while the reference is null, so each
// file is requested once per run.
void RequestTexture(RenderCommands *Commands, LoadedTexture **Reference, u32 Linear, const char *FileName);

// The world camera on the camera entity, shaken when the Pillar was hit this
// frame (two random draws, PillarHit consumed). Sets FocalLength, CameraOffset and
// CameraDistance, hands control back to the player, pushes the camera. Returns the
// shake offset, which the overlay follows.
V2 PlaceWorldCamera(GameState *State, RenderCommands *Commands);

// The nine background rectangles around the camera entity, after requesting their
// textures.
void PushBackground(GameState *State, RenderCommands *Commands);

// The Pillar, its collision outline while a wave is on (the wave timer below one
// second) and its energy bar then or while the mouse points at it.
void PushPillar(GameState *State, RenderCommands *Commands, V2 WorldMouseP);

// One entity's picture in the entity walk: a rectangle in its kind's colour, or,
// for a ground entity within (16, 32) of the player, its ground mesh. The camera
// and the null entity have none; a ground without a mesh pushes nothing.
void PushEntityPicture(RenderCommands *Commands, Entity *E, V2 PlayerP);

// The two fonts (once per run), the screen camera (one unit about one pixel,
// origin at the window centre) and the half-transparent overlay over the window.
void PushScreenCameraAndOverlay(TransientState *Transient, RenderCommands *Commands, V2 Shake);
