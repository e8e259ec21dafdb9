// e2e_support.cpp - process, X server and file helpers for the end-to-end tests
// and the pacing benchmark. The host program's path comes from the build
// (TARNWICK_HOST_PATH), never from a guessed build directory.
#include "e2e_support.h"
#include "host_replay.h"

#include <elf.h>
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef TARNWICK_HOST_PATH
#error "TARNWICK_HOST_PATH must name the host program"
#endif
#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the repository's data directory"
#endif
#ifndef LSAN_SUPPRESSIONS_PATH
#error "LSAN_SUPPRESSIONS_PATH must name the leak checker's suppression file"
#endif

extern char **environ;

// The monotonic clock does not jump when the system time is set. Its zero point is arbitrary, so
// only differences between two calls mean anything.
double SecondsNow()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (double)Now.tv_sec + (double)Now.tv_nsec * 1e-9;
}

// Splits the time into whole seconds and nanoseconds: 1.25 becomes 1 s and 250000000 ns. A signal
// can end the sleep early, so callers that need a deadline compare SecondsNow themselves.
void SleepSeconds(double Seconds)
{
    timespec Wait;
    Wait.tv_sec = (time_t)Seconds;
    Wait.tv_nsec = (long)((Seconds - (double)Wait.tv_sec) * 1e9);
    nanosleep(&Wait, nullptr);
}

static void RedirectToNull(int Descriptor)
{
    int Null = open("/dev/null", O_RDWR);
    if (Null >= 0)
    {
        dup2(Null, Descriptor);
        close(Null);
    }
}

// The pointers lead into Strings, which must outlive the result and stay unchanged while it is in
// use. The closing nullptr is how the exec functions find the end of the list.
static std::vector<char *> CStrings(std::vector<std::string> &Strings)
{
    std::vector<char *> Result;
    for (std::string &String : Strings)
    {
        Result.push_back(String.data());
    }
    Result.push_back(nullptr);
    return Result;
}

// Xvfb picks a free display itself and reports the number through a pipe, so tests running side by
// side do not compete for a fixed one. After success the caller owns the process and ends it with
// StopXServer; when no number arrives, the child is stopped here.
bool StartXServer(XServer *Server)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
    {
        return false;
    }
    pid_t Pid = fork();
    if (Pid == 0)
    {
        close(Pipe[0]);
        RedirectToNull(STDIN_FILENO);
        RedirectToNull(STDOUT_FILENO);
        RedirectToNull(STDERR_FILENO);
        // No reset when the last client leaves: a host started right after another
        // ended would find the server regenerating and refusing connections.
        std::string Fd = std::to_string(Pipe[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
               (char *)nullptr);
        // _exit, not exit: the child is a copy of the test and must not run its exit handlers or
        // write out its buffered output a second time.
        _exit(127);
    }
    // The parent's copy of the writing end has to go. With it open, read would not report the end
    // of the pipe when Xvfb dies early, and the loop would sit out its whole 20 seconds.
    close(Pipe[1]);
    if (Pid < 0)
    {
        close(Pipe[0]);
        return false;
    }

    // Xvfb writes the display number it took once it accepts connections.
    std::string Number;
    double End = SecondsNow() + 20;
    while (SecondsNow() < End)
    {
        // Waits in slices of 100 ms, so that the deadline is looked at again even when nothing
        // arrives.
        pollfd Poll = {Pipe[0], POLLIN, 0};
        if (poll(&Poll, 1, 100) <= 0)
        {
            continue;
        }
        char Byte;
        // A read of 0 bytes means that the child ended or closed the pipe. Without any digits
        // before it, Number stays empty and the start counts as failed.
        if (read(Pipe[0], &Byte, 1) != 1)
        {
            break;
        }
        if (Byte == '\n')
        {
            break;
        }
        Number += Byte;
    }
    close(Pipe[0]);
    Server->Pid = Pid;
    if (Number.empty())
    {
        // The child may still be running without having reported a number, so it is ended and
        // reaped here.
        StopXServer(Server);
        return false;
    }
    Server->Display = atoi(Number.c_str());
    return true;
}

void StopXServer(XServer *Server)
{
    if (Server->Pid > 0)
    {
        kill(Server->Pid, SIGTERM);
        // Reaps the child, which would otherwise stay behind as a zombie. The Pid of 0 set below
        // makes a second call do nothing to any process.
        waitpid(Server->Pid, nullptr, 0);
    }
    Server->Pid = 0;
    Server->Display = -1;
}

static bool CopyFile(const std::string &From, const std::string &To, mode_t Mode)
{
    std::ifstream In(From, std::ios::binary);
    std::ofstream Out(To, std::ios::binary | std::ios::trunc);
    if (!In || !Out)
    {
        return false;
    }
    Out << In.rdbuf();
    Out.close();
    // chmod sets the mode exactly, whereas a mode given when a file is created is cut down by the
    // umask. The executables depend on their 0755.
    return chmod(To.c_str(), Mode) == 0;
}

// Without its shaders the renderer logs a failed link per program in the first frame.
static bool CopyShaders(const std::string &To)
{
    for (const char *Name : {"simple_vert.shader", "simple_frag.shader", "text_vert.shader", "text_frag.shader"})
    {
        if (!CopyFile(std::string(TARNWICK_DATA_DIR "/shaders/") + Name, To + "/" + Name, 0644))
        {
            return false;
        }
    }
    return true;
}

// Builds a folder that the host can run from: the program, data/shaders with the four shaders, and
// the game library if one is named. With an empty GameLibrary the bundle has none. Returns "" on
// failure; otherwise the caller removes the folder with RemoveBundle.
std::string MakeBundle(const std::string &GameLibrary)
{
    char Template[] = "/tmp/tarnwick-e2e-XXXXXX";
    if (!mkdtemp(Template))
    {
        return "";
    }
    std::string Bundle = Template;
    // A copy, not a link: the host looks for the library next to its own real path.
    if (!CopyFile(TARNWICK_HOST_PATH, Bundle + "/tarnwick", 0755) || mkdir((Bundle + "/data").c_str(), 0755) != 0 ||
        mkdir((Bundle + "/data/shaders").c_str(), 0755) != 0 || !CopyShaders(Bundle + "/data/shaders") ||
        (!GameLibrary.empty() && !CopyFile(GameLibrary, Bundle + "/korvel.so", 0755)))
    {
        // A step in the middle may have failed, so the half-built folder is removed before the
        // failure is reported.
        RemoveBundle(Bundle);
        return "";
    }
    return Bundle;
}

void RemoveBundle(const std::string &Bundle)
{
    // rm -rf runs only on a path that begins like the mkdtemp template. The "" of a failed
    // MakeBundle, for one, is turned away here.
    if (Bundle.rfind("/tmp/tarnwick-e2e-", 0) != 0)
    {
        return;
    }
    std::string Command = "rm -rf '" + Bundle + "'";
    if (system(Command.c_str()) != 0)
    {
        fprintf(stderr, "could not remove %s\n", Bundle.c_str());
    }
}

bool CopyIntoBundleData(const std::string &Bundle, const std::string &DataDirectory)
{
    if (Bundle.rfind("/tmp/tarnwick-e2e-", 0) != 0)
    {
        return false;
    }
    // The "/." copies what is inside DataDirectory, hidden files included, into the existing data
    // folder; without it, cp would make a subfolder there. The quotes let the paths hold spaces,
    // but not a single quote.
    std::string Command = "cp -R '" + DataDirectory + "/.' '" + Bundle + "/data/'";
    return system(Command.c_str()) == 0;
}

// Starts from the test's own environment, takes out what would steer the child elsewhere, then
// adds the fixed entries and finally Extra, which can replace any of them. A negative Display
// leaves DISPLAY out altogether, for tools that need no screen.
static std::vector<std::string> EnvironmentFor(int Display, const std::vector<std::string> &Extra)
{
    std::vector<std::string> Environment;
    for (char **Entry = environ; *Entry; ++Entry)
    {
        // Besides DISPLAY, an inherited WAYLAND_DISPLAY or SDL_VIDEODRIVER could take the host to
        // the desktop of whoever runs the tests, away from the test's X server. The sanitizer
        // options go so that an inherited setting does not change what counts as a failure.
        if (strncmp(*Entry, "DISPLAY=", 8) != 0 && strncmp(*Entry, "WAYLAND_DISPLAY=", 16) != 0 &&
            strncmp(*Entry, "SDL_VIDEODRIVER=", 16) != 0 && strncmp(*Entry, "ASAN_OPTIONS=", 13) != 0 &&
            strncmp(*Entry, "LSAN_OPTIONS=", 13) != 0)
        {
            Environment.push_back(*Entry);
        }
    }
    if (Display >= 0)
    {
        Environment.push_back("DISPLAY=:" + std::to_string(Display));
    }
    // In the sanitizer build the host's leaks are checked at exit (a failed check
    // is a non-zero exit status), less those inside the system libraries.
    Environment.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + LSAN_SUPPRESSIONS_PATH);
    Environment.push_back("SDL_AUDIODRIVER=dummy");
    // A variable given again replaces the one above: the first of two would win.
    for (const std::string &Entry : Extra)
    {
        // The '=' stays part of the name, so that "HOME=" does not also remove "HOMEPAGE=...".
        // Each entry therefore needs its '=': without one, find gives npos, Name becomes empty and
        // matches every variable.
        std::string Name = Entry.substr(0, Entry.find('=') + 1);
        Environment.erase(std::remove_if(Environment.begin(), Environment.end(),
                                         [&](const std::string &Old) { return Old.compare(0, Name.size(), Name) == 0; }),
                          Environment.end());
        Environment.push_back(Entry);
    }
    return Environment;
}

bool StartHost(HostProcess *Host, const std::string &Bundle, int Display,
               const std::vector<std::string> &ExtraEnvironment, const std::string &StandardErrorPath)
{
    return StartHostWith(Host, Bundle, {Bundle + "/tarnwick"}, Display, ExtraEnvironment, StandardErrorPath);
}

// The strings and pointer lists are made before the fork, so the child only redirects, changes
// directory and starts the program. True means only that the fork worked: a failed chdir shows
// later as exit status 126, a program that could not be started as 127.
bool StartHostWith(HostProcess *Host, const std::string &Bundle, const std::vector<std::string> &Arguments,
                   int Display, const std::vector<std::string> &ExtraEnvironment, const std::string &StandardErrorPath)
{
    std::vector<std::string> Environment = EnvironmentFor(Display, ExtraEnvironment);
    std::vector<std::string> ArgumentCopy = Arguments;
    std::vector<char *> Env = CStrings(Environment);
    std::vector<char *> Argv = CStrings(ArgumentCopy);
    pid_t Pid = fork();
    if (Pid == 0)
    {
        RedirectToNull(STDIN_FILENO);
        if (!StandardErrorPath.empty())
        {
            // Opened before the chdir below, so a relative path counts from the test's directory
            // and not from the bundle.
            int Descriptor = open(StandardErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (Descriptor >= 0)
            {
                dup2(Descriptor, STDERR_FILENO);
                close(Descriptor);
            }
        }
        if (chdir(Bundle.c_str()) != 0)
        {
            _exit(126);
        }
        // Runs after the chdir, so a relative program path with a '/' in it is looked up from the
        // bundle; a bare name is searched for in PATH.
        execvpe(Argv[0], Argv.data(), Env.data());
        _exit(127);
    }
    Host->Pid = Pid;
    Host->Bundle = Bundle;
    return Pid > 0;
}

// Either way the process is gone and reaped afterwards. Status is -1 both after a timeout and when
// a signal ended the host, so the return value is what tells the two apart.
bool WaitForHostExit(HostProcess *Host, double TimeoutSeconds, int *Status)
{
    *Status = -1;
    if (WaitUntil(TimeoutSeconds, [&] { return HostHasExited(Host, Status); }))
    {
        return true;
    }
    StopHost(Host);
    return false;
}

// Asks without blocking, and reaps the host once it has ended. It reports an exit just once: Pid
// is 0 from then on, and later calls return false without touching Status.
bool HostHasExited(HostProcess *Host, int *Status)
{
    int Raw = 0;
    if (Host->Pid <= 0 || waitpid(Host->Pid, &Raw, WNOHANG) != Host->Pid)
    {
        return false;
    }
    // Once reaped, the number can be given to another process. Clearing it keeps a later StopHost
    // from killing that one.
    Host->Pid = 0;
    *Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return true;
}

void StopHost(HostProcess *Host)
{
    if (Host->Pid > 0)
    {
        kill(Host->Pid, SIGKILL);
        waitpid(Host->Pid, nullptr, 0);
        Host->Pid = 0;
    }
}

// Adds up the user and system time from /proc, in clock ticks: 150 and 50 ticks at 100 per second
// make 2.0 seconds. A process that is gone, or a file that cannot be read, gives 0.
double ProcessCpuSeconds(pid_t Pid)
{
    std::string Stat = ReadTextFile("/proc/" + std::to_string(Pid) + "/stat");
    // The second field is the program's name in parentheses and may itself hold spaces and ')'.
    // Counting is dependable only after the last ')': two characters on begins field 3, where the
    // index below starts.
    size_t End = Stat.rfind(')');
    if (End == std::string::npos)
    {
        return 0;
    }
    std::istringstream Fields(Stat.substr(End + 2));
    std::string Field;
    double Ticks = 0;
    for (int Index = 3; Fields >> Field && Index <= 15; ++Index)
    {
        if (Index == 14 || Index == 15)
        {
            Ticks += std::stod(Field);
        }
    }
    return Ticks / (double)sysconf(_SC_CLK_TCK);
}

// Runs a tool found through PATH and returns what it wrote to its standard output; its error
// output is dropped. ExitStatus may be null. It becomes 127 when the tool could not be started,
// and -1 when the pipe could not be made or a signal, such as the one sent at the timeout, ended
// the tool.
std::string RunOnDisplay(int Display, const std::vector<std::string> &Arguments, int *ExitStatus,
                         double TimeoutSeconds)
{
    std::vector<std::string> Environment = EnvironmentFor(Display, {});
    std::vector<std::string> ArgumentCopy = Arguments;
    std::vector<char *> Env = CStrings(Environment);
    std::vector<char *> Argv = CStrings(ArgumentCopy);

    int Pipe[2];
    if (ExitStatus)
    {
        *ExitStatus = -1;
    }
    if (pipe(Pipe) != 0)
    {
        return "";
    }
    pid_t Pid = fork();
    if (Pid == 0)
    {
        close(Pipe[0]);
        dup2(Pipe[1], STDOUT_FILENO);
        // The copy on standard output is enough. The pipe reports its end only when every writing
        // end is closed, here and in the parent.
        close(Pipe[1]);
        RedirectToNull(STDIN_FILENO);
        RedirectToNull(STDERR_FILENO);
        execvpe(Argv[0], Argv.data(), Env.data());
        _exit(127);
    }
    close(Pipe[1]);
    // Bounded: a tool waiting on a window that never comes is stopped.
    std::string Output;
    char Buffer[4096];
    double End = SecondsNow() + TimeoutSeconds;
    for (;;)
    {
        pollfd Poll = {Pipe[0], POLLIN, 0};
        int Ready = poll(&Poll, 1, 100);
        if (Ready > 0)
        {
            ssize_t Count = read(Pipe[0], Buffer, sizeof(Buffer));
            // 0 means that the tool closed its output, usually by ending. The status is collected
            // below.
            if (Count <= 0)
            {
                break;
            }
            Output.append(Buffer, (size_t)Count);
        }
        else if (SecondsNow() > End)
        {
            // Output keeps what was read up to here, and the killed tool still has to be reaped by
            // the waitpid below.
            kill(Pid, SIGKILL);
            break;
        }
    }
    close(Pipe[0]);
    int Raw = 0;
    waitpid(Pid, &Raw, 0);
    if (ExitStatus)
    {
        *ExitStatus = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    }
    return Output;
}

// Reads to the end of the stream without asking for the size first, since files in /proc report a
// size of 0. A missing file gives "" just as an empty one does, which lets the waiting helpers
// poll a file that does not exist yet.
std::string ReadTextFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Returns only lines already closed by "\r\n", without that ending: "a\r\nb" gives just "a". A
// host that is still writing thus cannot make a half-written line look like a whole one.
std::vector<std::string> LogLines(const std::string &Text)
{
    std::vector<std::string> Lines;
    for (size_t At = 0, End; (End = Text.find("\r\n", At)) != std::string::npos; At = End + 2)
    {
        Lines.push_back(Text.substr(At, End - At));
    }
    return Lines;
}

bool WaitForLogLine(const std::string &LogPath, const std::string &Line, double TimeoutSeconds)
{
    return WaitForLogLineWhere(LogPath, [&](const std::string &Seen) { return Seen == Line; }, nullptr,
                               TimeoutSeconds);
}

// Reads the whole log anew at each try and goes by the first place where Line stands. Next is
// written only on success, once the line after it is complete too.
bool WaitForLineAfter(const std::string &LogPath, const std::string &Line, std::string *Next, double TimeoutSeconds)
{
    return WaitUntil(TimeoutSeconds, [&] {
        std::vector<std::string> Lines = LogLines(ReadTextFile(LogPath));
        auto At = std::find(Lines.begin(), Lines.end(), Line);
        if (At == Lines.end() || At + 1 == Lines.end())
        {
            return false;
        }
        *Next = *(At + 1);
        return true;
    });
}

// The search leaves out the first two lines and the last, so callers may read the two lines before
// the result and the one after it without checking. That also frees 0 to mean that nothing was
// found.
size_t VersionLine(const std::vector<std::string> &Lines, const std::regex &Version)
{
    for (size_t Index = 2; Index + 1 < Lines.size(); ++Index)
    {
        if (std::regex_search(Lines[Index], Version))
        {
            return Index;
        }
    }
    return 0;
}

// Goes by position: the vendor stands two lines before the version, the renderer one before it and
// the shading language one after. Errors logged while loading come first, since the line itself
// says more than a missing version would. Returns "" when all is well.
std::string CoreContextStartUpFault(const std::vector<std::string> &Lines)
{
    for (const std::string &Line : Lines)
    {
        if (Line.find("Unable to load gl function") != std::string::npos ||
            Line.find("Couldnt set OpenGL context") != std::string::npos)
        {
            return Line;
        }
    }
    size_t Version = VersionLine(Lines, std::regex("^[0-9]+\\.[0-9]+.*Core Profile"));
    if (Version == 0)
    {
        return "no core profile version line";
    }
    if (Lines[Version - 2].empty())
    {
        return "an empty vendor line";
    }
    if (Lines[Version - 1].find("llvmpipe") == std::string::npos)
    {
        return "the renderer is not Mesa's llvmpipe: " + Lines[Version - 1];
    }
    if (!std::regex_search(Lines[Version + 1], std::regex("^[0-9]+\\.[0-9]+")))
    {
        return "the shading language line has no version: " + Lines[Version + 1];
    }
    return "";
}

// Cuts out the block that describes the renderer, which differs between machines, so that the rest
// of the log can be compared as it is. Lines keep their "\r\n" here, so joining them again gives
// the remaining text byte for byte. A log without a Mesa version line comes back unchanged.
std::string WithoutRendererStartUp(const std::string &Log)
{
    std::vector<std::string> Lines;
    for (size_t At = 0, End; At < Log.size(); At = End + 2)
    {
        End = Log.find("\r\n", At);
        if (End == std::string::npos)
        {
            Lines.push_back(Log.substr(At)); // a line still being written
            break;
        }
        Lines.push_back(Log.substr(At, End - At + 2));
    }
    for (size_t Index = 2; Index + 1 < Lines.size(); ++Index)
    {
        const std::string &Line = Lines[Index];
        // A line counts as the version when it begins with a digit and names Mesa. The cast is
        // needed because isdigit is undefined for negative char values.
        if (!Line.empty() && isdigit((unsigned char)Line[0]) && Line.find(" Mesa ") != std::string::npos)
        {
            size_t End = Index + 2;
            if (End < Lines.size() && Lines[End] == "Couldnt get wglSwapInternalEXT extension\r\n")
            {
                ++End;
            }
            if (End < Lines.size() && Lines[End] == "Software renderer, drawing without multisampling\r\n")
            {
                ++End;
            }
            Lines.erase(Lines.begin() + (long)Index - 2, Lines.begin() + (long)End);
            break;
        }
    }
    std::string Result;
    for (const std::string &Line : Lines)
    {
        Result += Line;
    }
    return Result;
}

const char NoGamepadLine[] = "No gamepad: keyboard and mouse only";

// Writes into an existing file instead of putting a new one in its place, so the inode stays and a
// process that has the file open sees the change. A Length of 0 or more and below the file's size
// cuts the copy short; a negative one copies everything. An empty or missing From fails.
bool CopyInPlace(const std::string &From, const std::string &To, long Length)
{
    std::string Bytes = ReadTextFile(From);
    if (Bytes.empty())
    {
        return false;
    }
    if (Length >= 0 && (size_t)Length < Bytes.size())
    {
        Bytes.resize((size_t)Length);
    }
    int Descriptor = open(To.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (Descriptor < 0)
    {
        return false;
    }
    size_t Done = 0;
    while (Done < Bytes.size())
    {
        // write may take fewer bytes than it was offered, so the loop goes on from where the last
        // call stopped.
        ssize_t Count = write(Descriptor, Bytes.data() + Done, Bytes.size() - Done);
        if (Count <= 0)
        {
            break;
        }
        Done += (size_t)Count;
    }
    close(Descriptor);
    return Done == Bytes.size();
}

// -1 tells a missing file from an empty one.
long FileSize(const std::string &Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0 ? (long)Status.st_size : -1;
}

// Finds the furthest file offset that a loadable segment reaches: segments at 0 with 500 bytes and
// at 4096 with 300 give 4396. A copy cut below that lacks bytes the loader maps, while one cut
// above it lacks only what is not loaded. Path has to be a 64-bit ELF file, since the header's
// magic is not checked. -1 when the headers do not fit in the file or nothing is loadable.
long LoadableEnd(const std::string &Path)
{
    std::string Bytes = ReadTextFile(Path);
    Elf64_Ehdr Header;
    if (Bytes.size() < sizeof(Header))
    {
        return -1;
    }
    // Copied out because the string's bytes need not be aligned for the header's fields; the same
    // goes for the segments below.
    memcpy(&Header, Bytes.data(), sizeof(Header));
    long End = -1;
    for (unsigned Index = 0; Index < Header.e_phnum; ++Index)
    {
        Elf64_Phdr Segment;
        size_t At = Header.e_phoff + (size_t)Index * sizeof(Segment);
        if (At + sizeof(Segment) > Bytes.size())
        {
            return -1;
        }
        memcpy(&Segment, Bytes.data() + At, sizeof(Segment));
        if (Segment.p_type == PT_LOAD && (long)(Segment.p_offset + Segment.p_filesz) > End)
        {
            End = (long)(Segment.p_offset + Segment.p_filesz);
        }
    }
    return End;
}

// Reads one frame per line, with the numbers in a fixed order that has to stay the same as the
// order in which they are written. A last line without its '\n' is still being written and is left
// for the next read.
std::vector<ProbeFrame> ParseProbeFrames(const std::string &Text)
{
    std::vector<ProbeFrame> Frames;
    size_t Start = 0;
    for (;;)
    {
        size_t End = Text.find('\n', Start);
        if (End == std::string::npos)
        {
            break;
        }
        // Each line gets a stream of its own, so a short line fails by itself and cannot take its
        // missing numbers from the next one.
        std::istringstream Line(Text.substr(Start, End - Start));
        Start = End + 1;
        ProbeFrame Frame = {};
        Line >> Frame.Frame >> Frame.TimeNs >> Frame.Width >> Frame.Height >> Frame.MouseX >> Frame.MouseY >>
            Frame.FrameSeconds >> Frame.FrameEndCount >> Frame.AudioCallCount >> Frame.LastElapsedSeconds;
        for (ProbeButton &Key : Frame.Keys)
        {
            Line >> Key.IsDown >> Key.TransitionCount;
        }
        for (ProbeButton &Button : Frame.MouseButtons)
        {
            Line >> Button.IsDown >> Button.TransitionCount;
        }
        Line >> Frame.Build;
        Line >> Frame.DebugBlock >> Frame.DebugElapsedSeconds;
        Line >> Frame.AudioFrames >> Frame.LoudAudioFrames;
        // A failed read makes all later ones on the stream fail as well, so this one check covers
        // every field above.
        if (!Line.fail())
        {
            Frames.push_back(Frame);
        }
    }
    return Frames;
}

// Counts over the frames after AfterFrame up to and including UntilFrame. Transitions are counted
// as presses only in frames that end with the key down. Three frames with (down, 1), (down, 0) and
// (up, 1) give 2 transitions, 2 held frames and 1 press.
KeyTally TallyKey(const std::vector<ProbeFrame> &Frames, ProbeKeySlot Slot, unsigned AfterFrame, unsigned UntilFrame)
{
    KeyTally Tally;
    for (const ProbeFrame &Frame : Frames)
    {
        if (Frame.Frame <= AfterFrame || Frame.Frame > UntilFrame)
        {
            continue;
        }
        const ProbeButton &Key = Frame.Keys[Slot];
        Tally.Transitions += Key.TransitionCount;
        Tally.MostInOneFrame = std::max(Tally.MostInOneFrame, Key.TransitionCount);
        if (Key.IsDown)
        {
            ++Tally.HeldFrames;
            Tally.Presses += Key.TransitionCount;
        }
    }
    return Tally;
}

std::vector<ProbeFrame> ProbeReader::Read()
{
    std::vector<ProbeFrame> Now = ParseProbeFrames(ReadTextFile(Path));
    // A read that catches the file while it is being written anew can yield fewer frames than
    // before. It is dropped, and the fuller list stays.
    if (Now.size() >= Seen.size())
    {
        Seen = Now;
    }
    return Seen;
}

unsigned ProbeReader::LastFrame()
{
    std::vector<ProbeFrame> All = Read();
    return All.empty() ? 0 : All.back().Frame;
}

bool ProbeReader::WaitForFrames(unsigned AfterFrame, unsigned Count, ProbeFrame *Found)
{
    // At or past the number, not equal to it, so a gap in the frame numbers does not make the wait
    // miss its frame.
    return WaitForFrameWithin(AfterFrame, Count, [&](const ProbeFrame &Frame) { return Frame.Frame >= AfterFrame + Count; },
                              Found);
}

// The average time between the latest frames. Ten frames with a Count of 4 give First = 5, and the
// time from frame 5 to frame 9 is divided by 4 gaps; with fewer frames all gaps count. Count must
// be at least 1. Fewer than two frames have no gap and give 0.
double ProbeReader::RecentFrameSeconds(unsigned Count)
{
    std::vector<ProbeFrame> All = Read();
    if (All.size() < 2)
    {
        return 0;
    }
    size_t First = All.size() > Count ? All.size() - 1 - Count : 0;
    return (double)(All.back().TimeNs - All[First].TimeNs) * 1e-9 / (double)(All.size() - 1 - First);
}

// The press reaches the game within a few frames of xdotool's return; the windows
// of frames allow for a busy machine's slow start of xdotool.
static const unsigned KeyFramesAllowed = 600;

// Presses the key, waits until the game has seen it down for HeldFrames frames, releases it and
// tallies everything in between. With Presses above 0 it also waits until the X server has
// delivered that many key presses, the repeats of the held key included; with 0 no watch is opened
// and Window is not used.
static KeyHold HoldKey(int Display, const std::string &Window, ProbeReader *Probe, const std::string &Key,
                       ProbeKeySlot Slot, unsigned HeldFrames, int Presses)
{
    KeyHold Hold;
    KeyPressWatch Watch;
    // The watch has to be in place before keydown, or the first press could go uncounted.
    if (Presses > 0 && !StartKeyPressWatch(Display, Window, &Watch))
    {
        return Hold;
    }
    // Taken before the press, so the tally, which starts after this frame, takes in the frame
    // where the key goes down.
    Hold.Before = Probe->LastFrame();
    RunXdotool(Display, {"keydown", Key});
    ProbeFrame Down, Up;
    bool SeenDown = Probe->WaitForFrameWithin(Hold.Before, KeyFramesAllowed,
                                              [&](const ProbeFrame &F) { return F.Keys[Slot].IsDown == 1; }, &Down);
    // The frame that first shows the key down is already one held frame: seen at 100 and held for
    // 5, the wait ends at frame 104.
    bool Held = SeenDown && Probe->WaitForFrames(Down.Frame, HeldFrames > 0 ? HeldFrames - 1 : 0);
    if (Presses > 0)
    {
        Held = Held && WaitUntil(HungSeconds, [&] { return KeyPressesSeen(&Watch) >= Presses; });
        StopKeyPressWatch(&Watch);
    }
    // The search for the release starts here and not at Before, because the key is up in the
    // frames before the press as well and one of those would match.
    unsigned ReleaseSent = Probe->LastFrame();
    // Sent even when the press was not seen, so that the key does not stay down on the X server
    // for the next step.
    RunXdotool(Display, {"keyup", Key});
    bool SeenUp = Probe->WaitForFrameWithin(ReleaseSent, KeyFramesAllowed,
                                            [&](const ProbeFrame &F) { return F.Keys[Slot].IsDown == 0; }, &Up);
    Hold.Seen = SeenDown && Held && SeenUp;
    Hold.FirstDown = SeenDown ? Down.Frame : 0;
    // Without a release seen, the tally runs up to the newest frame, which leaves a failing test
    // some numbers to show.
    Hold.Released = SeenUp ? Up.Frame : Probe->LastFrame();
    Hold.Tally = TallyKey(Probe->Read(), Slot, Hold.Before, Hold.Released);
    return Hold;
}

KeyHold HoldKeyForFrames(int Display, ProbeReader *Probe, const std::string &Key, ProbeKeySlot Slot,
                         unsigned HeldFrames)
{
    return HoldKey(Display, "", Probe, Key, Slot, HeldFrames, 0);
}

KeyHold HoldKeyPastAutoRepeat(int Display, const std::string &Window, ProbeReader *Probe, const std::string &Key,
                              ProbeKeySlot Slot, unsigned HeldFrames, unsigned Presses)
{
    return HoldKey(Display, Window, Probe, Key, Slot, HeldFrames, (int)Presses);
}

// The anchors in the pattern keep windows out whose title merely contains the name. Of several
// matches the first is returned, and "" means there is none yet.
std::string FindHostWindow(int Display)
{
    std::string Output = RunOnDisplay(Display, {"xdotool", "search", "--name", "^Tarnwick$"});
    size_t End = Output.find('\n');
    return End == std::string::npos ? "" : Output.substr(0, End);
}

// Sets Found only to false, so a caller can set it to true once and check it after several fields.
// atoi skips the blanks after the label and stops at the unit: "VmRSS:   5120 kB" gives 5120.
static int FieldAfter(const std::string &Text, const char *Label, bool *Found)
{
    size_t At = Text.find(Label);
    if (At == std::string::npos)
    {
        *Found = false;
        return 0;
    }
    return atoi(Text.c_str() + At + strlen(Label));
}

bool GetWindowGeometry(int Display, const std::string &Window, WindowGeometry *Geometry)
{
    std::string Info = RunOnDisplay(Display, {"xwininfo", "-id", Window});
    bool Found = true;
    Geometry->X = FieldAfter(Info, "Absolute upper-left X:", &Found);
    Geometry->Y = FieldAfter(Info, "Absolute upper-left Y:", &Found);
    Geometry->Width = FieldAfter(Info, "Width:", &Found);
    Geometry->Height = FieldAfter(Info, "Height:", &Found);
    return Found;
}

bool RunXdotool(int Display, std::vector<std::string> Arguments)
{
    Arguments.insert(Arguments.begin(), "xdotool");
    int Status = -1;
    // A busy machine can take seconds to start it; only a hung one takes this long.
    RunOnDisplay(Display, Arguments, &Status, HungSeconds);
    return Status == 0;
}

// Moves the pointer 20 pixels into the window before giving it the focus. --sync makes xdotool
// wait until the window has it, so keys sent afterwards do not go elsewhere.
bool FocusWindow(int Display, const std::string &Window)
{
    WindowGeometry Geometry;
    return GetWindowGeometry(Display, Window, &Geometry) &&
           RunXdotool(Display, {"mousemove", std::to_string(Geometry.X + 20), std::to_string(Geometry.Y + 20)}) &&
           RunXdotool(Display, {"windowfocus", "--sync", Window});
}

// Steps from record to record: each begins with its kind, and the kind decides its size. An
// unknown kind or a record cut off at the end stops the count, so a recording still being written
// gives the whole frames so far.
long ReplayFramesRecorded(const std::string &Path)
{
    std::string Bytes = ReadTextFile(Path);
    long Frames = 0;
    for (size_t At = sizeof(ReplayFileHeader); At + sizeof(u32) <= Bytes.size();)
    {
        u32 Kind = 0;
        memcpy(&Kind, Bytes.data() + At, sizeof(Kind));
        size_t Size = Kind == ReplayRecord_Frame    ? sizeof(ReplayFrameRecord)
                      : Kind == ReplayRecord_Hash   ? sizeof(ReplayHashRecord)
                      : Kind == ReplayRecord_Reload ? sizeof(ReplayReloadRecord)
                                                    : 0;
        if (!Size || At + Size > Bytes.size())
        {
            break;
        }
        Frames += Kind == ReplayRecord_Frame;
        At += Size;
    }
    return Frames;
}

// P points at the red, green and blue bytes of one pixel. (40, 200, 60) passes; white has enough
// green but fails on its red.
bool IsBarGreen(const unsigned char *P) { return P[1] >= 160 && P[0] <= 110 && P[2] <= 110; }

// The longest unbroken run of green pixels in any one row. A row green from 10 to 49 and again
// from 60 to 69 counts as 40, so scattered green pixels do not add up to a bar.
int BarWidth(const Screenshot &Shot)
{
    int Widest = 0;
    for (int Y = 0; Y < Shot.Height; ++Y)
    {
        int Run = 0;
        for (int X = 0; X < Shot.Width; ++X)
        {
            Run = IsBarGreen(Shot.At(X, Y)) ? Run + 1 : 0;
            Widest = Run > Widest ? Run : Widest;
        }
    }
    return Widest;
}

// Three ImageMagick tools in turn: import saves the window as a PNG, identify gives its size and
// stream turns it into plain RGB bytes. Any failing step returns false, by which time the width
// and height in Shot may already have changed.
bool TakeScreenshot(int Display, const std::string &Window, const std::string &PngPath, Screenshot *Shot)
{
    int Status = -1;
    RunOnDisplay(Display, {"import", "-window", Window, "png:" + PngPath}, &Status);
    if (Status != 0)
    {
        return false;
    }
    std::string Size = RunOnDisplay(Display, {"identify", "-format", "%w %h", PngPath}, &Status);
    if (Status != 0 || sscanf(Size.c_str(), "%d %d", &Shot->Width, &Shot->Height) != 2 || Shot->Width <= 0 ||
        Shot->Height <= 0)
    {
        return false;
    }
    std::string Pixels =
        RunOnDisplay(Display, {"stream", "-map", "rgb", "-storage-type", "char", PngPath, "-"}, &Status);
    // Three bytes per pixel: 1920x1080 needs 6220800. A different amount would put pixels in the
    // wrong place.
    if (Status != 0 || Pixels.size() != 3 * (size_t)Shot->Width * (size_t)Shot->Height)
    {
        return false;
    }
    Shot->Rgb.assign(Pixels.begin(), Pixels.end());
    return true;
}

// Adds what the file has gained since the last call. The number of samples held doubles as the
// reading position, so Samples must not be shortened in between. A file that cannot be opened
// leaves everything as it was.
size_t AudioCapture::Read()
{
    int Descriptor = open(Path.c_str(), O_RDONLY);
    if (Descriptor < 0)
    {
        return Samples.size();
    }
    // Whole samples only: the rest of a sample being written is read next time.
    char Buffer[1 << 16];
    off_t At = (off_t)(Samples.size() * sizeof(float));
    for (;;)
    {
        ssize_t Count = pread(Descriptor, Buffer, sizeof(Buffer) - sizeof(Buffer) % sizeof(float), At);
        size_t Whole = Count > 0 ? (size_t)Count / sizeof(float) : 0;
        for (size_t Index = 0; Index < Whole; ++Index)
        {
            float Sample;
            memcpy(&Sample, Buffer + Index * sizeof(float), sizeof(float));
            Samples.push_back(Sample);
            if (Sample != 0.0f)
            {
                ++Loud;
                // Counted after the push, so LoudEnd is one past the last sample that is not
                // silent.
                LoudEnd = Samples.size();
            }
        }
        // Ends at the end of the file, on an error or at a partial sample: 10 bytes give 2
        // samples, and the other 2 bytes are read again next time.
        if (Whole == 0 || (size_t)Count % sizeof(float) != 0)
        {
            break;
        }
        At += (off_t)(Whole * sizeof(float));
    }
    close(Descriptor);
    return Samples.size();
}

// Counts from From up to but not including To, within what Read has fetched so far. The check for
// an empty range comes before the iterators are made, since a backward range would be undefined.
size_t AudioCapture::LoudIn(size_t From, size_t To) const
{
    To = std::min(To, Samples.size());
    return From >= To ? 0 : (size_t)std::count_if(Samples.begin() + (long)From, Samples.begin() + (long)To,
                                                  [](float Sample) { return Sample != 0.0f; });
}

// Measures how long after the key press the first sound reaches the capture file. The samples
// carry no times, so a thread notes when the file reached each size; afterwards the first loud
// sample is found and its place in the file is looked up among those sizes.
SpaceToSound HoldSpaceAndListen(int Display, const std::string &CapturePath, double HoldSeconds)
{
    SpaceToSound Result;

    // When each size was first seen: the arrival time of the samples it added. A
    // thread of its own, since starting xdotool can take longer than the sound.
    std::vector<std::pair<double, uint64_t>> Sizes;
    std::atomic<bool> Watching(true);
    std::thread Watcher([&] {
        while (Watching)
        {
            double Now = SecondsNow();
            // FileSize gives -1 for a file that is not there yet; it counts as size 0.
            uint64_t Size = (uint64_t)std::max(0L, FileSize(CapturePath));
            if (Sizes.empty() || Size != Sizes.back().second)
            {
                Sizes.push_back({Now, Size});
            }
            // The pause limits how finely arrival times can be told apart, to about half a
            // millisecond.
            SleepSeconds(0.0005);
        }
    });

    double Pressed = SecondsNow();
    // Marks where the press falls in the file: samples before it must be silent, and a sound after
    // it is put down to the key.
    uint64_t SizeAtPress = (uint64_t)std::max(0L, FileSize(CapturePath));
    RunXdotool(Display, {"keydown", "--delay", "0", "space"});
    Result.KeySentMilliseconds = (SecondsNow() - Pressed) * 1000.0;
    SleepSeconds(HoldSeconds);
    RunXdotool(Display, {"keyup", "space"});
    Watching = false;
    // The thread must have ended before Sizes is read, and before Sizes and Watching go out of
    // scope.
    Watcher.join();

    std::string Bytes = ReadTextFile(CapturePath);
    size_t Count = Bytes.size() / sizeof(float);
    // Limited to the samples really read, so that the ranges below stay inside the vector even if
    // the file is shorter by now.
    size_t PressIndex = std::min<size_t>(SizeAtPress / sizeof(float), Count);
    std::vector<float> Samples(Count);
    memcpy(Samples.data(), Bytes.data(), Count * sizeof(float));

    Result.SilentBefore = std::all_of(Samples.begin(), Samples.begin() + (long)PressIndex,
                                      [](float Sample) { return Sample == 0.0f; });
    size_t FirstLoud = Count;
    for (size_t Index = PressIndex; Index < Count; ++Index)
    {
        if (Samples[Index] != 0.0f)
        {
            FirstLoud = std::min(FirstLoud, Index);
            ++Result.LoudSamples;
        }
    }
    if (FirstLoud < Count)
    {
        // The byte just past the first loud sample: sample 1000 ends at byte 4004. The first size
        // noted that reaches it gives the moment the whole sample was there.
        uint64_t End = (uint64_t)(FirstLoud + 1) * sizeof(float);
        for (const auto &Seen : Sizes)
        {
            if (Seen.second >= End)
            {
                Result.Heard = true;
                Result.Milliseconds = (Seen.first - Pressed) * 1000.0;
                break;
            }
        }
    }
    return Result;
}

// Resident memory as the kernel reports it, in its kB of 1024 bytes. 0 when the process is gone or
// the line is missing, as it is for a zombie.
long ResidentKiB(pid_t Pid)
{
    std::string Status = ReadTextFile("/proc/" + std::to_string(Pid) + "/status");
    bool Found = true;
    long Value = FieldAfter(Status, "VmRSS:", &Found);
    return Found ? Value : 0;
}

// Last: Xlib's macros (Status, Bool, ...) would clash with the code above.
#include <X11/Xlib.h>

// Sends the message a window manager sends when the close button is clicked, so the host can shut
// down by its own path instead of being killed. Window is the decimal id that xdotool prints. True
// means that the message was sent, not that the window acted on it.
bool SendCloseRequest(int Display, const std::string &Window)
{
    std::string Name = ":" + std::to_string(Display);
    ::Display *Connection = XOpenDisplay(Name.c_str());
    if (!Connection)
    {
        return false;
    }
    XEvent Event = {};
    Event.xclient.type = ClientMessage;
    Event.xclient.window = (::Window)strtoul(Window.c_str(), nullptr, 10);
    Event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
    Event.xclient.format = 32;
    Event.xclient.data.l[0] = (long)XInternAtom(Connection, "WM_DELETE_WINDOW", False);
    Event.xclient.data.l[1] = CurrentTime;
    bool Sent = XSendEvent(Connection, Event.xclient.window, False, NoEventMask, &Event) != 0;
    // Closing the connection also sends what Xlib still holds in its queue, so no flush is needed
    // before it.
    XCloseDisplay(Connection);
    return Sent;
}

// Opens a connection of its own, which Watch then owns until StopKeyPressWatch closes it. On
// failure Watch is left untouched.
bool StartKeyPressWatch(int Display, const std::string &Window, KeyPressWatch *Watch)
{
    std::string Name = ":" + std::to_string(Display);
    ::Display *Connection = XOpenDisplay(Name.c_str());
    if (!Connection)
    {
        return false;
    }
    // Key events go to every client that asks for them on the window, beside the host.
    XSelectInput(Connection, (::Window)strtoul(Window.c_str(), nullptr, 10), KeyPressMask);
    // Waits until the server has dealt with the request. Without it, the request could still sit
    // in Xlib's queue while xdotool, on another connection, sends the first press.
    XSync(Connection, False);
    Watch->Connection = Connection;
    Watch->Presses = 0;
    return true;
}

// Takes in the events that have arrived, without waiting for more, and returns the total since the
// start. A held key adds one for each repeat. After the watch is stopped, the last total stays
// readable.
int KeyPressesSeen(KeyPressWatch *Watch)
{
    ::Display *Connection = (::Display *)Watch->Connection;
    if (!Connection)
    {
        return Watch->Presses;
    }
    while (XPending(Connection) > 0)
    {
        XEvent Event;
        XNextEvent(Connection, &Event);
        Watch->Presses += Event.type == KeyPress;
    }
    return Watch->Presses;
}

void StopKeyPressWatch(KeyPressWatch *Watch)
{
    if (Watch->Connection)
    {
        XCloseDisplay((::Display *)Watch->Connection);
        Watch->Connection = nullptr;
    }
}

// Describes each entry below Root in a short text, so that two maps taken before and after a run
// can be compared and a difference shows what changed. Links are described by their target and not
// followed.
static std::map<std::string, std::string> TreeUnder(const std::string &Root, const std::string &Relative)
{
    std::map<std::string, std::string> Tree;
    DIR *Directory = opendir((Root + "/" + Relative).c_str());
    if (!Directory)
    {
        return Tree;
    }
    while (dirent *Entry = readdir(Directory))
    {
        std::string Name = Entry->d_name;
        std::string Path = Relative.empty() ? Name : Relative + "/" + Name;
        // Compares the path from Root and not the bare name: the "data" at the top is left out,
        // while a "mods/data" further down is listed.
        if (Name == "." || Name == ".." || Path == "data")
        {
            continue;
        }
        std::string Full = Root + "/" + Path;
        struct stat Info;
        // An entry can vanish between readdir and here; it is then left out.
        if (lstat(Full.c_str(), &Info) != 0)
        {
            continue;
        }
        if (S_ISLNK(Info.st_mode))
        {
            char Target[4096];
            ssize_t Length = readlink(Full.c_str(), Target, sizeof(Target));
            // readlink does not end the text with a zero byte, so the length it returns has to be
            // used; a failed call gives an empty target.
            Tree[Path] = "link to " + std::string(Target, Length > 0 ? (size_t)Length : 0);
        }
        else if (S_ISDIR(Info.st_mode))
        {
            Tree[Path] = "directory";
            std::map<std::string, std::string> Inside = TreeUnder(Root, Path);
            Tree.insert(Inside.begin(), Inside.end());
        }
        else if (S_ISREG(Info.st_mode))
        {
            // Small files as they are, so that a failure shows them; others by a hash.
            std::string Bytes = ReadTextFile(Full);
            uint64_t Hash = 14695981039346656037ull;
            for (unsigned char Byte : Bytes)
            {
                // Each byte is mixed in before the multiplication, so the order of the bytes
                // counts too. The product wraps at 64 bits, which is well defined for unsigned
                // numbers.
                Hash = (Hash ^ Byte) * 1099511628211ull;
            }
            // The number of names is the hard link count, so a link added or removed shows up even
            // when the contents are the same.
            Tree[Path] = "file of " + std::to_string(Info.st_nlink) + " names, " + std::to_string(Bytes.size()) +
                         " bytes: " + (Bytes.size() <= 256 ? Bytes : "hash " + std::to_string(Hash));
        }
        else
        {
            Tree[Path] = "other, mode " + std::to_string(Info.st_mode);
        }
    }
    closedir(Directory);
    return Tree;
}

std::map<std::string, std::string> TreeOutsideData(const std::string &Root)
{
    return TreeUnder(Root, "");
}

bool WriteTextFile(const std::string &Path, const std::string &Text)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    Out.close();
    // Checked after close, because buffered text may reach the disk only then; a full disk would
    // go unnoticed any earlier.
    return !Out.fail();
}

bool RunShellIn(const std::string &Directory, const std::string &Commands)
{
    // The && keeps the first command from running in the test's own directory when the cd fails.
    std::string Command = "cd '" + Directory + "' && " + Commands;
    return system(Command.c_str()) == 0;
}

// Goes through /proc and keeps the processes whose parent is Parent. Direct children only: a
// grandchild has another parent and needs a call of its own. Zombies not yet reaped are listed as
// well.
std::vector<pid_t> ChildProcesses(pid_t Parent)
{
    std::vector<pid_t> Children;
    DIR *Processes = opendir("/proc");
    if (!Processes)
    {
        return Children;
    }
    while (dirent *Entry = readdir(Processes))
    {
        // atoi gives 0 for entries such as "self" or "meminfo", which leaves just the numbered
        // process folders.
        pid_t Pid = (pid_t)atoi(Entry->d_name);
        if (Pid <= 0)
        {
            continue;
        }
        std::string Stat = ReadTextFile("/proc/" + std::string(Entry->d_name) + "/stat");
        size_t NameEnd = Stat.rfind(')');
        int ParentPid = 0;
        char State = 0;
        // After the last ')' come the state letter and the parent's number, as in " S 42". A
        // process that ended since readdir gives an empty text and is passed over.
        if (NameEnd != std::string::npos && sscanf(Stat.c_str() + NameEnd + 1, " %c %d", &State, &ParentPid) == 2 &&
            ParentPid == Parent)
        {
            Children.push_back(Pid);
        }
    }
    closedir(Processes);
    return Children;
}

// A process counts as ended once its folder in /proc is gone, and also as a zombie or dead, when
// it no longer runs but has not been reaped. A test can therefore ask about processes it is not
// the parent of.
bool ProcessEnded(pid_t Pid)
{
    std::string Stat = ReadTextFile("/proc/" + std::to_string(Pid) + "/stat");
    size_t NameEnd = Stat.rfind(')');
    return NameEnd == std::string::npos || Stat.compare(NameEnd + 1, 3, " Z ") == 0 ||
           Stat.compare(NameEnd + 1, 3, " X ") == 0;
}

// Returns the first matching line without its ending, and "" when there is none. Unlike LogLines
// it accepts a plain '\n' as well as "\r\n", and also a last line that has no ending yet.
std::string LineStarting(const std::string &Text, const std::string &Start)
{
    for (size_t At = 0; At < Text.size();)
    {
        size_t End = Text.find('\n', At);
        std::string Line = Text.substr(At, End == std::string::npos ? std::string::npos : End - At);
        if (!Line.empty() && Line.back() == '\r')
        {
            Line.pop_back();
        }
        if (Line.rfind(Start, 0) == 0)
        {
            return Line;
        }
        At = End == std::string::npos ? Text.size() : End + 1;
    }
    return "";
}
