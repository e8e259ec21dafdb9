// host_sources.cpp - the host's platform-independent layer and the backend of the
// platform being built, as one unit: the host program (host_main.cpp) and the
// host's tests include this one list.
#include "host_frame.h"

#include "engine_renderer_walk.cpp"
#include "host_services.cpp"
#include "host_input.cpp"
#include "host_gamepad.cpp"
#include "host_loop.cpp"
#include "host_elf.cpp"
#include "host_pe.cpp"
#include "host_library.cpp"
#include "host_audio.cpp"
#include "host_volume.cpp"
#include "host_picture_fit.cpp"
#include "host_drawing.cpp"
#include "host_frame_graph.cpp"
#include "engine_picture_pieces.cpp"
#include "engine_font_check.cpp"
#include "engine_font_bake.cpp"
#include "engine_picture_check.cpp"
#include "engine_picture_decode.cpp"
#include "engine_opengl.cpp"
#include "host_state_hash.cpp"
#include "host_replay_format.cpp"
#include "host_game_memory.cpp"
#include "host_replay.cpp"
#include "host_replay_loop.cpp"
#include "host_step_source.cpp"
#include "host_frame.cpp"

#if defined(_WIN32)
#include "host_win32.cpp"
#elif defined(__linux__)
#include "host_linux.cpp"
#else
#error "no host backend for this platform"
#endif
