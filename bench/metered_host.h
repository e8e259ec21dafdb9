// metered_host.h - a host under a private Xvfb whose frames the frame meter
// records (bench/frame_meter.h): the real host with the real game behind the
// meter, or the bare paced loop (bench/floor_window.cpp); and a spinning process
// per core for the runs on a busy machine. Shared by the benchmarks that set the
// game against the floor.
#pragma once

#include "e2e_support.h"
#include "frame_meter.h"

#include <string>
#include <vector>

struct MeteredHost
{
    const char *Name = "";
    bool Game = false; // the real game; else the floor
    std::string Bundle;
    HostProcess Host;
    FrameMeterFile *Meter = nullptr;
};

// Makes the bundle and the meter's file and starts the host with Environment
// added. False, with Error, when any step fails.
bool StartMeteredHost(MeteredHost *M, int Display, const std::vector<std::string> &Environment, std::string *Error);

// Game steps (the game's calls) and presents recorded so far.
uint64_t StepsCounted(const MeteredHost *M);
uint64_t PresentsCounted(const MeteredHost *M);

// Waits for Count steps, or presents; false when the host ends or makes no
// progress for a minute (a hung host), never on a figure under test.
bool WaitForSteps(const MeteredHost *M, uint64_t Count);
bool WaitForPresents(const MeteredHost *M, uint64_t Count);

// Lets the host run (it stays stopped otherwise), and stops it again.
void ResumeHost(const MeteredHost *M);
void PauseHost(const MeteredHost *M);

void StopMeteredHost(MeteredHost *M);

// Resizes the host's own window (found by its process), once it shows.
bool ResizeHostWindow(const MeteredHost &M, int Display, int Width, int Height);

// The renderer's identity line of a host's log (Mesa names llvmpipe there).
std::string RendererLine(const MeteredHost &M);

// A spinning process per core, as a player's machine with other work on it.
std::vector<pid_t> KeepCoresBusy();
void StopSpinners(std::vector<pid_t> *Spinners);
