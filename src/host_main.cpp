// host_main.cpp - the host program (start-up and frame loop come with the host issue).
#include "engine_renderer.h"
#include "engine_renderer_walk.cpp"

int main()
{
    return 0;
}
