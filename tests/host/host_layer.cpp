// host_layer.cpp - the host's platform-independent layer with the Linux backend
// under it, compiled once for the unit tests. The host program includes the same
// files into its own single unit; only its start-up and main() stay out.
#include "engine_renderer_walk.cpp"
#include "host_services.cpp"
#include "host_input.cpp"
#include "host_loop.cpp"
#include "host_elf.cpp"
#include "host_pe.cpp"
#include "host_library.cpp"
#include "host_audio.cpp"
#include "host_drawing.cpp"
#include "engine_opengl.cpp"
#include "host_state_hash.cpp"
#include "host_replay_format.cpp"
#include "host_game_memory.cpp"
#include "host_replay.cpp"
#include "host_replay_loop.cpp"
#include "host_linux.cpp"
