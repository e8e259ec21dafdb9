// host_layer.cpp - the host's platform-independent layer with the Linux backend
// under it, compiled once for the unit tests: the same unit the host program
// includes; only its start-up and main() stay out.
#include "host_sources.cpp"
