#!/bin/sh
# Runs the benchmarks of a build directory (default: build) and prints each
# one's median over repeated runs: the figure its target is stated in.
set -eu
build=${1:-build}
repetitions="--benchmark_repetitions=15 --benchmark_report_aggregates_only=true"
# Repetitions in random order, so that the compared runs share the machine's load alike.
interleaved="--benchmark_enable_random_interleaving=true"

# SimulateEntities from 16 to 256 entities, interleaved so the growth is read off one run.
cmake --build "$build" --target bench_simulation
"./$build/bench/bench_simulation" $repetitions $interleaved

# Repetitions interleaved, so the two frames share the machine's load alike.
cmake --build "$build" --target bench_frame
"./$build/bench/bench_frame" $repetitions $interleaved

cmake --build "$build" --target bench_host_reload
"./$build/bench/bench_host_reload" $repetitions

# The window-size check per frame beside the bare X round trip it makes, interleaved.
cmake --build "$build" --target bench_host_window_limit
"./$build/bench/bench_host_window_limit" $repetitions $interleaved

# The box pair test beside Box2D's; it ends with the game / Box2D ratios.
cmake --build "$build" --target bench_collision
"./$build/bench/bench_collision" $repetitions $interleaved

# One run of 720 frames of the real host under Xvfb (the run is the repetition).
cmake --build "$build" --target bench_host_pacing
"./$build/bench/bench_host_pacing"

# Seven alternating runs each of the probe and the real game (the runs are the repetitions).
cmake --build "$build" --target bench_audio_latency
"./$build/bench/bench_audio_latency"

# Nine live reloads, each from the copy to the new build's first frame (the switches are the repetitions).
cmake --build "$build" --target bench_reload_pickup
"./$build/bench/bench_reload_pickup"

# The renderer against the fill floor; the repetitions are interleaved inside the run.
cmake --build "$build" --target bench_renderer
"./$build/bench/bench_renderer"

# The real game's frame against one opaque layer over the window, both on the real
# host under Xvfb, interleaved turn by turn; quiet, then with every core kept busy.
cmake --build "$build" --target bench_renderer_game
"./$build/bench/bench_renderer_game"
# A frame's recording work and the state hash on the real game's state, and the
# headless tool's playback (frames per second); repetitions interleaved.
cmake --build "$build" --target bench_replay
"./$build/bench/bench_replay" $repetitions $interleaved

# The real host playing the real game beside the bare paced loop at 1280 x 720 and
# 1920 x 1080, quiet and busy, interleaved turn by turn inside each run.
cmake --build "$build" --target bench_host_play
"./$build/bench/bench_host_play"
