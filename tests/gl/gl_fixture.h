// gl_fixture.h - the GL tests' program-wide set-up: one window and context of
// GLWindowWidth x GLWindowHeight (a GoogleTest environment over gl_world).
#pragma once

#include "gl_world.h"

#include <gtest/gtest.h>

#define GLWindowWidth 320u
#define GLWindowHeight 240u
