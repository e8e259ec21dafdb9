// korvel_fixture.h - shared test fixtures for the game library: a zero-filled
// GameState on the heap and a platform table whose log lines the test can read.
#pragma once

#include "korvel.h"
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// A GameState as the host delivers it: zero-filled.
struct GameStateBox
{
    GameState *State = (GameState *)calloc(1, sizeof(GameState));
    ~GameStateBox() { free(State); }
    GameState *operator->() { return State; }
};

// The log lines korvel wrote through the platform table during a test.
struct CapturedLog
{
    static std::vector<std::string> &Lines()
    {
        static std::vector<std::string> Captured;
        return Captured;
    }
    static void Log(const char *Text) { Lines().push_back(Text); }

    // Each test starts with an empty log and refusals not yet reported.
    CapturedLog()
    {
        Lines().clear();
        memset(RefusalLogged, 0, sizeof(RefusalLogged));
        Platform = PlatformApi{};
        Platform.Log = Log;
    }
    size_t Count(const std::string &Needle) const
    {
        size_t N = 0;
        for (const std::string &Line : Lines())
        {
            N += Line.find(Needle) != std::string::npos;
        }
        return N;
    }
};
