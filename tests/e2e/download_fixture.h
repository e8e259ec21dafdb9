// download_fixture.h - the fixture of the download tests (Linux here, Windows in
// tests/windows): the download unpacked beside its empty folders (download_support.h),
// a private Xvfb, and the game started from the empty working directory through
// its launcher until its first picture shows.
#pragma once

#include "download_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DownloadTest : public ::testing::Test
{
  protected:
    XServer Server;
    HostProcess Host;
    UnpackedDownload Download;
    std::string Window;

    void TearDown() override
    {
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Download.Root);
    }

    std::string File(const std::string &Name) { return Download.Folder + "/" + Name; }
    std::string LogText() { return ReadTextFile(File("data/log.txt")); }

    // Runs Launcher (a command line, which may begin with variables to set, as env
    // takes them) from the empty working directory with the home directory and the
    // rest pointed at the empty folders, and waits for the game's window and its
    // first picture. Mesa's shader cache is left as it is by default, so that what
    // keeps it out of those folders is the launcher.
    void StartElsewhere(const std::vector<std::string> &Launcher, double StartUpSeconds)
    {
        ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start";
        std::vector<std::string> Command = {"env", "-u", "MESA_SHADER_CACHE_DISABLE", "-u", "MESA_SHADER_CACHE_DIR",
                                            "-u", "MESA_GLSL_CACHE_DISABLE"};
        Command.insert(Command.end(), Launcher.begin(), Launcher.end());
        ASSERT_TRUE(StartHostWith(&Host, Download.Elsewhere, Command, Server.Display, EmptyPlacesEnvironment(Download)));
        ASSERT_TRUE(WaitUntil(StartUpSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        EXPECT_TRUE(WaitForGamePicture(Server.Display, Window, Download.Root + "/first_picture.png"))
            << "no picture of the game; log: " << LogText();
        std::vector<std::string> Lines = LogLines(LogText());
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines[0], "Log File");
        EXPECT_EQ(LogText().find("Could not load"), std::string::npos) << LogText();
    }

    void PressEscape()
    {
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return FocusWindow(Server.Display, Window); }));
        ASSERT_TRUE(RunXdotool(Server.Display, {"key", "Escape"}));
    }
};
