// metered_host.cpp - hosts whose frames the frame meter records (metered_host.h).
#include "metered_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(FRAME_METER_PATH) || !defined(FLOOR_WINDOW_PATH) || !defined(KORVEL_PATH)
#error "FRAME_METER_PATH, FLOOR_WINDOW_PATH and KORVEL_PATH must name the meter, the floor and the game"
#endif

// A failed start leaves in M whatever was already made, the bundle or the mapping; StopMeteredHost
// releases each of them if it is present.
bool StartMeteredHost(MeteredHost *M, int Display, const std::vector<std::string> &Extra, std::string *Error)
{
    M->Bundle = MakeBundle(M->Game ? FRAME_METER_PATH : "");
    std::string MeterPath = M->Bundle + "/meter.bin";
    std::vector<std::string> Environment = Extra;
    Environment.push_back(std::string(FrameMeterFileVariable) + "=" + MeterPath);
    // The floor copies nothing in, so for it only an empty bundle path fails here.
    if (M->Bundle.empty() || (M->Game && (!CopyIntoBundleData(M->Bundle, GAME_DATA_DIRECTORY) ||
                                          !CopyInPlace(KORVEL_PATH, M->Bundle + "/game.so"))))
    {
        *Error = "the bundle could not be made";
        return false;
    }
    if (M->Game)
    {
        Environment.push_back(std::string(FrameMeterGameVariable) + "=" + M->Bundle + "/game.so");
        Environment.push_back(std::string("LD_PRELOAD=") + FRAME_METER_PATH);
    }
    // The file gets its full size before the host starts: OpenFrameMeter does not create it, and
    // touching a mapped page past the end of a file raises SIGBUS. Truncating and then extending
    // gives zeros, so both counts start at 0 and Mode at FrameMeter_NotStarted.
    int File = open(MeterPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (File < 0 || ftruncate(File, sizeof(FrameMeterFile)) != 0)
    {
        *Error = "no meter file";
        return false;
    }
    void *Mapped = mmap(nullptr, sizeof(FrameMeterFile), PROT_READ | PROT_WRITE, MAP_SHARED, File, 0);
    // The mapping stays valid after its descriptor is closed.
    close(File);
    if (Mapped == MAP_FAILED)
    {
        *Error = "the meter file could not be mapped";
        return false;
    }
    M->Meter = (FrameMeterFile *)Mapped;
    bool Started = M->Game ? StartHost(&M->Host, M->Bundle, Display, Environment)
                           : StartHostWith(&M->Host, M->Bundle, {FLOOR_WINDOW_PATH}, Display, Environment);
    if (!Started)
    {
        *Error = "the host did not start";
        return false;
    }
    return true;
}

uint64_t StepsCounted(const MeteredHost *M)
{
    // Acquire pairs with the release store in RecordFrameStart: once n is read here, Records[0] to
    // Records[n - 1] are fully written.
    return __atomic_load_n(&M->Meter->Count, __ATOMIC_ACQUIRE);
}

uint64_t PresentsCounted(const MeteredHost *M)
{
    return __atomic_load_n(&M->Meter->PresentCount, __ATOMIC_ACQUIRE);
}

// Recording stops at FrameMeterCapacity, so a Count above 65536 can only end in false. The host
// must be running, since a paused one counts as hung after 60 seconds.
static bool WaitForCount(const MeteredHost *M, uint64_t Count, uint64_t (*Counted)(const MeteredHost *))
{
    uint64_t Last = Counted(M);
    double LastProgress = SecondsNow();
    int Status = 0;
    while (Counted(M) < Count)
    {
        if (HostHasExited((HostProcess *)&M->Host, &Status))
        {
            return false;
        }
        // Each change restarts the clock, so the 60 seconds limit one stall and not the whole
        // wait.
        if (Counted(M) != Last)
        {
            Last = Counted(M);
            LastProgress = SecondsNow();
        }
        if (SecondsNow() - LastProgress > 60)
        {
            return false;
        }
        SleepSeconds(0.002);
    }
    return true;
}

bool WaitForSteps(const MeteredHost *M, uint64_t Count)
{
    return WaitForCount(M, Count, StepsCounted);
}

bool WaitForPresents(const MeteredHost *M, uint64_t Count)
{
    return WaitForCount(M, Count, PresentsCounted);
}

void ResumeHost(const MeteredHost *M)
{
    kill(M->Host.Pid, SIGCONT);
}

void PauseHost(const MeteredHost *M)
{
    kill(M->Host.Pid, SIGSTOP);
}

void StopMeteredHost(MeteredHost *M)
{
    if (M->Host.Pid > 0)
    {
        // A process held by PauseHost acts on no signal but SIGKILL until it is continued, so it
        // is resumed before StopHost.
        kill(M->Host.Pid, SIGCONT);
        StopHost(&M->Host);
    }
    if (M->Meter)
    {
        munmap(M->Meter, sizeof(FrameMeterFile));
        M->Meter = nullptr;
    }
    if (!M->Bundle.empty())
    {
        RemoveBundle(M->Bundle);
    }
}

bool ResizeHostWindow(const MeteredHost &M, int Display, int Width, int Height)
{
    std::string Window;
    WaitUntil(HungSeconds, [&] {
        std::string Found = RunOnDisplay(Display, {"xdotool", "search", "--pid", std::to_string(M.Host.Pid),
                                                   "--name", "^Tarnwick$"});
        // The search prints one window id per line and the first is taken: "12\n34\n" gives "12".
        // No match leaves Window empty and the polling goes on.
        Window = Found.substr(0, Found.find('\n'));
        return !Window.empty();
    });
    return !Window.empty() &&
           RunXdotool(Display, {"windowsize", Window, std::to_string(Width), std::to_string(Height)});
}

std::string RendererLine(const MeteredHost &M)
{
    std::vector<std::string> Lines = LogLines(ReadTextFile(M.Bundle + "/data/log.txt"));
    return Lines.size() > 2 ? Lines[2] : "no renderer line";
}

std::vector<pid_t> KeepCoresBusy()
{
    std::vector<pid_t> Spinners;
    long Cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long Core = 0; Core < Cores; ++Core)
    {
        pid_t Pid = fork();
        if (Pid == 0)
        {
            // The child never leaves this loop, so it never runs the caller's code; volatile keeps
            // the empty loop from being optimised away.
            for (volatile unsigned long Spin = 0;; Spin = Spin + 1)
            {
            }
        }
        // A failed fork is skipped, so the list can be shorter than the number of cores.
        if (Pid > 0)
        {
            Spinners.push_back(Pid);
        }
    }
    return Spinners;
}

void StopSpinners(std::vector<pid_t> *Spinners)
{
    for (pid_t Pid : *Spinners)
    {
        kill(Pid, SIGKILL);
        // Reaping each child keeps it from staying behind as a zombie.
        waitpid(Pid, nullptr, 0);
    }
    Spinners->clear();
}
