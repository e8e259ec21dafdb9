// test_windows_download.cpp - the Windows download (`make package`) as a player gets
// it: unpacked into an empty folder outside the checkout, it holds the whole game
// and nothing else, and, started through its tarnwick.cmd from another working
// directory under Wine on a private Xvfb, it shows the game, ends on Escape and
// writes nothing outside its folder (inside it, only under data/). Wine's own
// prefix is Wine's.
//
// Part of windows_host_tests, whose environment makes the one Wine prefix of the run.
#include "download_fixture.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#ifndef WINDOWS_DOWNLOAD
#error "WINDOWS_DOWNLOAD must name the Windows download's archive"
#endif

namespace
{

class WindowsDownload : public DownloadTest
{
  protected:
    void SetUp() override { ASSERT_EQ(UnpackDownload(WINDOWS_DOWNLOAD, &Download), ""); }

    void TearDown() override
    {
        StopHost(&Host);
        RunOnDisplay(-1, {"wineserver", "-k"}, nullptr, HungSeconds);
        RunOnDisplay(-1, {"wineserver", "-w"}, nullptr, HungSeconds);
        DownloadTest::TearDown();
    }
};

// Wine shows the root of the file system as drive Z:.
std::string WindowsPath(std::string Path)
{
    std::replace(Path.begin(), Path.end(), '/', '\\');
    return "Z:" + Path;
}

// The processes whose command line holds Text (read from /proc).
std::vector<pid_t> ProcessesNaming(const std::string &Text)
{
    std::vector<pid_t> Found;
    DIR *Proc = opendir("/proc");
    while (dirent *Entry = Proc ? readdir(Proc) : nullptr)
    {
        pid_t Pid = (pid_t)atoi(Entry->d_name);
        std::string Line = Pid > 0 ? ReadTextFile("/proc/" + std::string(Entry->d_name) + "/cmdline") : "";
        if (Line.find(Text) != std::string::npos)
        {
            Found.push_back(Pid);
        }
    }
    if (Proc)
    {
        closedir(Proc);
    }
    return Found;
}

} // namespace

TEST_F(WindowsDownload, HoldsTheWholeGameAndNothingElse)
{
    std::vector<std::string> Expected = {"FONT-LICENSE.txt", "README.txt",   "data/",       "korvel.dll",
                                         "tarnwick-replay.exe", "tarnwick.cmd", "tarnwick.exe"};
    // data/ as the Windows build has it: the build's own, without a log.
    for (const std::string &Path : PathsUnder(WINDOWS_BUILD_DIR "/data"))
    {
        if (Path != "log.txt")
        {
            Expected.push_back("data/" + Path);
        }
    }
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(PathsUnder(Download.Folder), Expected);

    // Windows' own tools read lines ending in CR LF.
    for (const char *Text : {"README.txt", "FONT-LICENSE.txt", "tarnwick.cmd"})
    {
        std::string Bytes = ReadTextFile(File(Text));
        ASSERT_FALSE(Bytes.empty()) << Text;
        size_t LineFeeds = std::count(Bytes.begin(), Bytes.end(), '\n');
        size_t CrLf = 0;
        for (size_t At = 0; (At = Bytes.find("\r\n", At)) != std::string::npos; At += 2, ++CrLf)
        {
        }
        EXPECT_EQ(CrLf, LineFeeds) << Text << " has lines that end in a bare LF";
    }
}

TEST_F(WindowsDownload, StartsFromAnotherDirectoryThroughItsLauncherAndWritesOnlyInItsData)
{
    ASSERT_NE(getenv("WINEPREFIX"), nullptr) << "Wine cannot run on this machine (no prefix was made)";
    std::map<std::string, std::string> Before = TreeOutsideData(Download.Folder);
    // As a double click on it does. Under Wine the graphics driver is Linux's Mesa,
    // set by the environment Wine starts in, which the Windows launcher does not
    // reach: its shader cache is off here as Wine's user would keep it (the Linux
    // launcher moves it into data/). No audio driver, as in the other Wine tests
    // (the game runs silent), and none of Wine's desktop menu entries.
    ASSERT_NO_FATAL_FAILURE(StartElsewhere(
        {"MESA_SHADER_CACHE_DISABLE=true",
         "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=",
         "wine", "cmd", "/c", WindowsPath(File("tarnwick.cmd"))},
        2 * HungSeconds));

    // The launcher has handed the game on and ended; the game is a process of its own.
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "tarnwick.cmd did not end";
    EXPECT_EQ(Status, 0);
    std::vector<pid_t> Game = ProcessesNaming(WindowsPath(File("tarnwick.exe")));
    ASSERT_EQ(Game.size(), 1u) << "not one tarnwick.exe running";

    ASSERT_NO_FATAL_FAILURE(PressEscape());
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return ProcessEnded(Game[0]); })) << "Escape did not end the game";
    RunOnDisplay(-1, {"wineserver", "-w"}, nullptr, HungSeconds);

    // Wine's server keeps its socket in a directory of its own under TMPDIR.
    EXPECT_EQ(WrittenOutside(Download, {"tmp/wine-"}), "");
    EXPECT_EQ(TreeOutsideData(Download.Folder), Before);
}
