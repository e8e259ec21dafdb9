// test_download_e2e.cpp - the Linux download as a player gets it (`make package`):
// unpacked into an empty folder outside the checkout, it holds the whole game and
// nothing else, its README names the system packages its programs need, and,
// started through its launcher from another working directory under a private
// Xvfb, it shows the game, ends on Escape and writes nothing outside its folder
// (inside it, only under data/); the menu entry its README makes starts it too.
#include "download_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifndef LINUX_DOWNLOAD
#error "LINUX_DOWNLOAD must name the Linux download's archive"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the data/ the build prepared"
#endif

namespace
{

class LinuxDownload : public DownloadTest
{
  protected:
    void SetUp() override { ASSERT_EQ(UnpackDownload(LINUX_DOWNLOAD, &Download), ""); }
};

// The packages that hold a library of the programs' architecture, by its name, as
// dpkg knows them.
std::vector<std::string> PackagesHolding(const std::string &Library)
{
    std::vector<std::string> Packages;
    std::string Found = RunOnDisplay(-1, {"dpkg", "-S", "*/" + Library});
    static const std::regex Line("(^|\n)([a-z0-9.+-]+)(:[a-z0-9]+)?: [^\n]*/x86_64-linux-gnu/");
    for (std::sregex_iterator At(Found.begin(), Found.end(), Line), End; At != End; ++At)
    {
        Packages.push_back((*At)[2]);
    }
    return Packages;
}

} // namespace

TEST_F(LinuxDownload, HoldsTheWholeGameAndNothingElse)
{
    std::vector<std::string> Expected = {"FONT-LICENSE.txt", "README.txt",       "data/",
                                         "korvel.so",        "tarnwick",         "tarnwick-replay",
                                         "tarnwick.desktop", "tarnwick.png",     "tarnwick.sh"};
    // data/ as the build prepared it, less what a run from the checkout left there.
    for (const std::string &Path : PathsUnder(GAME_DATA_DIRECTORY))
    {
        if (Path != "log.txt")
        {
            Expected.push_back("data/" + Path);
            if (Path.back() != '/')
            {
                EXPECT_EQ(ReadTextFile(File("data/" + Path)), ReadTextFile(GAME_DATA_DIRECTORY "/" + Path)) << Path;
            }
        }
    }
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(PathsUnder(Download.Folder), Expected);

    for (const char *Program : {"tarnwick.sh", "tarnwick", "tarnwick-replay"})
    {
        EXPECT_EQ(access(File(Program).c_str(), X_OK), 0) << Program << " cannot be run";
    }
    int Status = -1;
    std::string Said = RunOnDisplay(-1, {"desktop-file-validate", File("tarnwick.desktop")}, &Status);
    EXPECT_EQ(Status, 0) << Said;
    Said = RunOnDisplay(-1, {"identify", "-format", "%m %w %h", File("tarnwick.png")}, &Status);
    EXPECT_EQ(Said, "PNG 64 64") << "the icon";
}

// Every library a program links is named in the README by its Debian package.
TEST_F(LinuxDownload, TheReadmeNamesThePackagesOfEveryLibraryTheProgramsLink)
{
    std::string Readme = ReadTextFile(File("README.txt"));
    static const std::regex Word("[a-z0-9][a-z0-9.+-]*[a-z0-9+]");
    std::set<std::string> Named(std::sregex_token_iterator(Readme.begin(), Readme.end(), Word),
                                std::sregex_token_iterator());
    static const std::regex Needed("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]");
    for (const char *Program : {"tarnwick", "tarnwick-replay", "korvel.so"})
    {
        std::string Dynamic = RunOnDisplay(-1, {"readelf", "-d", File(Program)});
        int Libraries = 0;
        for (std::sregex_iterator At(Dynamic.begin(), Dynamic.end(), Needed), End; At != End; ++At, ++Libraries)
        {
            std::string Library = (*At)[1];
            std::vector<std::string> Packages = PackagesHolding(Library);
            ASSERT_FALSE(Packages.empty()) << Program << " links " << Library << ", which no package holds";
            EXPECT_TRUE(Named.count(Packages[0]))
                << Program << " links " << Library << " from " << Packages[0] << ", which README.txt does not name";
        }
        EXPECT_GT(Libraries, 0) << Program << ": " << Dynamic;
    }
}

TEST_F(LinuxDownload, StartsFromAnotherDirectoryThroughItsLauncherAndWritesOnlyInItsData)
{
    std::map<std::string, std::string> Before = TreeOutsideData(Download.Folder);
    ASSERT_NO_FATAL_FAILURE(StartElsewhere({File("tarnwick.sh")}, HungSeconds));
    // The launcher hands its process on to the game.
    int Status = -1;
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the game ended with status " << Status << "; log: " << LogText();
    ASSERT_NO_FATAL_FAILURE(PressEscape());
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "Escape did not end the game";
    EXPECT_EQ(Status, 0);

    EXPECT_EQ(WrittenOutside(Download), "");
    EXPECT_EQ(TreeOutsideData(Download.Folder), Before);
    // Mesa's shader cache, which would have gone to the empty cache folder, is in data/.
    EXPECT_FALSE(PathsUnder(File("data/cache")).empty()) << "no shader cache in data/cache";
}

// The README's commands that put the game in the applications menu, run in the
// game's folder, make an entry that a desktop starts the game by (GLib's launcher,
// from another working directory), with the icon the download carries.
TEST_F(LinuxDownload, TheMenuEntryTheReadmeMakesStartsTheGame)
{
    std::string Readme = ReadTextFile(File("README.txt"));
    const std::string Before = "run this in this folder:\n\n";
    size_t Start = Readme.find(Before);
    ASSERT_NE(Start, std::string::npos) << "README.txt gives no commands for the menu";
    Start += Before.size();
    std::string Commands = Readme.substr(Start, Readme.find("\n\n", Start) - Start);
    std::string Home = Download.Root + "/home";
    ASSERT_TRUE(RunShellIn(Download.Folder, "HOME='" + Home + "' sh -eu -c '" +
                                                std::regex_replace(Commands, std::regex("'"), "'\\''") + "'"))
        << Commands;
    std::string Entry = Home + "/.local/share/applications/tarnwick.desktop";
    int Status = -1;
    std::string Said = RunOnDisplay(-1, {"desktop-file-validate", Entry}, &Status);
    EXPECT_EQ(Status, 0) << Said;
    std::string Text = ReadTextFile(Entry);
    std::smatch Icon;
    ASSERT_TRUE(std::regex_search(Text, Icon, std::regex("\nIcon=([^\n]*)\n"))) << Text;
    EXPECT_EQ(ReadTextFile(Icon[1]), ReadTextFile(File("tarnwick.png"))) << "the icon";

    ASSERT_NO_FATAL_FAILURE(StartElsewhere({"gio", "launch", Entry}, HungSeconds));
    // The game is the launcher's process, handed on: the window's own.
    std::string Pid = RunOnDisplay(Server.Display, {"xdotool", "getwindowpid", Window});
    pid_t Game = (pid_t)atoi(Pid.c_str());
    ASSERT_GT(Game, 0) << "no process for the window";
    ASSERT_NO_FATAL_FAILURE(PressEscape());
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return ProcessEnded(Game); })) << "Escape did not end the game";
}
