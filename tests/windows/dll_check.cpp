// dll_check.cpp - the host's check of a game library's bytes, compiled as the host
// program compiles it: after the ELF check, whose byte readers it shares.
#include "host_elf.cpp"
#include "host_pe.cpp"
