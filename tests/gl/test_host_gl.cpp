// The real host's OpenGL start-up under a private Xvfb: the context it asks for,
// the identity lines and the entry points, as its log shows them.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <regex>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif

static std::vector<std::string> LogLines(const std::string &Text)
{
    std::vector<std::string> Lines;
    for (size_t At = 0, End; (End = Text.find("\r\n", At)) != std::string::npos; At = End + 2)
    {
        Lines.push_back(Text.substr(At, End - At));
    }
    return Lines;
}

// Runs the host with the probe game for a few frames and returns its log's lines.
static std::vector<std::string> RunHost(const std::vector<std::string> &Environment)
{
    XServer Server;
    EXPECT_TRUE(StartXServer(&Server));
    std::string Bundle = MakeBundle(PROBE_GAME_PATH);
    HostProcess Host;
    EXPECT_TRUE(StartHost(&Host, Bundle, Server.Display, Environment));
    // Frames run once the probe writes its records.
    EXPECT_TRUE(WaitUntil(20, [&] { return ParseProbeFrames(ReadTextFile(Bundle + "/data/probe.txt")).size() > 10; }));
    int Status = -1;
    EXPECT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    std::string Log = ReadTextFile(Bundle + "/data/log.txt");
    StopHost(&Host);
    StopXServer(&Server);
    RemoveBundle(Bundle);
    return LogLines(Log);
}

// Index of the version line: the third of the four identity lines.
static size_t VersionLine(const std::vector<std::string> &Lines, const std::regex &Version)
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

TEST(HostOpenGL, TheCoreContextLogsFourIdentityLinesAndFindsEveryEntryPoint)
{
    std::vector<std::string> Lines = RunHost({});
    std::string All;
    for (const std::string &Line : Lines)
    {
        All += Line + "\n";
        EXPECT_EQ(Line.find("Unable to load gl function"), std::string::npos) << Line;
        EXPECT_EQ(Line.find("Couldnt set OpenGL context"), std::string::npos) << Line;
    }
    size_t Version = VersionLine(Lines, std::regex("^[0-9]+\\.[0-9]+.*Core Profile"));
    ASSERT_GT(Version, 0u) << All;
    EXPECT_FALSE(Lines[Version - 2].empty()); // vendor
    EXPECT_NE(Lines[Version - 1].find("llvmpipe"), std::string::npos) << "Mesa's software renderer: " << All;
    EXPECT_TRUE(std::regex_search(Lines[Version + 1], std::regex("^[0-9]+\\.[0-9]+"))) << "shading language: " << All;
}

// Mesa capped at OpenGL 3.0 cannot give a 3.1 core context: the host falls back to
// a legacy one, whose shading language line reads "none", and keeps running.
TEST(HostOpenGL, WithoutACoreContextTheLegacyOneIsUsedAndItsShadingLanguageIsNone)
{
    std::vector<std::string> Lines = RunHost({"MESA_GL_VERSION_OVERRIDE=3.0"});
    std::string All;
    for (const std::string &Line : Lines)
    {
        All += Line + "\n";
    }
    size_t Version = VersionLine(Lines, std::regex("^3\\.0 Mesa"));
    ASSERT_GT(Version, 0u) << All;
    EXPECT_EQ(Lines[Version + 1], "none") << All;
}
