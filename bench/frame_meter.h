// frame_meter.h - the file in which a metered program records its frames, and the
// benchmarks read them: one record per game step, taken when the host calls the
// game, and one per present, taken when the buffer swap returns.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#define FrameMeterFileVariable "TARNWICK_METER_FILE"
#define FrameMeterGameVariable "TARNWICK_METER_GAME"
#define FrameMeterFreezeVariable "TARNWICK_METER_FREEZE" // from this frame on, the same picture
#define FrameMeterToneVariable "TARNWICK_METER_TONE"     // set: a quiet steady tone under the game's mix
#define FrameMeterToneLevel 0.01f
#define FrameMeterCapacity 65536u // frames; about 18 minutes at 60 a second

enum FrameMeterMode
{
    FrameMeter_NotStarted = 0,
    FrameMeter_Game = 1,
    FrameMeter_Floor = 2,
    FrameMeter_GameMissing = 3, // the game library named could not be loaded
};

// Process CPU time (every thread, the rasteriser's included) and the monotonic
// clock, in nanoseconds, when a game step starts.
struct FrameMeterRecord
{
    int64_t StartCpuNs, StartWallNs;
};

// Every present on its own, however many game steps came before it.
struct FrameMeterPresent
{
    int64_t CpuNs, WallNs;
};

struct FrameMeterFile
{
    volatile uint32_t Mode;
    volatile uint64_t Count; // steps started
    FrameMeterRecord Records[FrameMeterCapacity];
    volatile uint64_t PresentCount;
    FrameMeterPresent Presents[FrameMeterCapacity];
};

inline int64_t FrameMeterNanoseconds(clockid_t Clock)
{
    timespec Now;
    clock_gettime(Clock, &Now);
    return (int64_t)Now.tv_sec * 1000000000 + Now.tv_nsec;
}

// The file named by TARNWICK_METER_FILE, which the benchmark made; null without one.
inline FrameMeterFile *OpenFrameMeter()
{
    const char *Path = getenv(FrameMeterFileVariable);
    int File = Path ? open(Path, O_RDWR) : -1;
    if (File < 0)
    {
        return nullptr;
    }
    void *Mapped = mmap(nullptr, sizeof(FrameMeterFile), PROT_READ | PROT_WRITE, MAP_SHARED, File, 0);
    close(File);
    return Mapped == MAP_FAILED ? nullptr : (FrameMeterFile *)Mapped;
}

inline void RecordFrameStart(FrameMeterFile *Meter)
{
    uint64_t Count = Meter ? Meter->Count : FrameMeterCapacity;
    if (Count < FrameMeterCapacity)
    {
        FrameMeterRecord *R = &Meter->Records[Count];
        R->StartCpuNs = FrameMeterNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        R->StartWallNs = FrameMeterNanoseconds(CLOCK_MONOTONIC);
        __atomic_store_n(&Meter->Count, Count + 1, __ATOMIC_RELEASE);
    }
}

inline void RecordFramePresent(FrameMeterFile *Meter)
{
    int64_t CpuNs = FrameMeterNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    int64_t WallNs = FrameMeterNanoseconds(CLOCK_MONOTONIC);
    uint64_t Presents = Meter ? Meter->PresentCount : FrameMeterCapacity;
    if (Presents < FrameMeterCapacity)
    {
        Meter->Presents[Presents].CpuNs = CpuNs;
        Meter->Presents[Presents].WallNs = WallNs;
        __atomic_store_n(&Meter->PresentCount, Presents + 1, __ATOMIC_RELEASE);
    }
}
