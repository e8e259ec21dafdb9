// The real host's OpenGL start-up under a private Xvfb: the context it asks for,
// the identity lines and the entry points, as its log shows them.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <regex>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif

// Runs the host with the probe game for a few frames and returns its log.
static std::string RunHost(const std::vector<std::string> &Environment)
{
    XServer Server;
    EXPECT_TRUE(StartXServer(&Server));
    std::string Bundle = MakeBundle(PROBE_GAME_PATH);
    HostProcess Host;
    EXPECT_TRUE(StartHost(&Host, Bundle, Server.Display, Environment));
    // Frames run once the probe writes its records.
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return ParseProbeFrames(ReadTextFile(Bundle + "/data/probe.txt")).size() > 10; }));
    int Status = -1;
    EXPECT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    std::string Log = ReadTextFile(Bundle + "/data/log.txt");
    StopHost(&Host);
    StopXServer(&Server);
    RemoveBundle(Bundle);
    return Log;
}

TEST(HostOpenGL, TheCoreContextLogsFourIdentityLinesAndFindsEveryEntryPoint)
{
    std::string Log = RunHost({});
    EXPECT_EQ(CoreContextStartUpFault(LogLines(Log)), "") << Log;
}

// Mesa capped at OpenGL 3.0 cannot give a 3.1 core context: the host falls back to
// a legacy one, whose shading language line reads "none", and keeps running.
TEST(HostOpenGL, WithoutACoreContextTheLegacyOneIsUsedAndItsShadingLanguageIsNone)
{
    std::string Log = RunHost({"MESA_GL_VERSION_OVERRIDE=3.0"});
    std::vector<std::string> Lines = LogLines(Log);
    size_t Version = VersionLine(Lines, std::regex("^3\\.0 Mesa"));
    ASSERT_GT(Version, 0u) << Log;
    EXPECT_EQ(Lines[Version + 1], "none") << Log;
}
