// The entry-point table over a lookup that lacks chosen names, without any
// context: the renderer on its own, with the host's log and lookup stood in for.
#include "engine_renderer_walk.cpp"
#include "engine_picture_pieces.cpp"
#include "host_picture_fit.cpp"
#include "engine_font_check.cpp"
#include "engine_font_bake.cpp"
#include "engine_picture_check.cpp"
#include "engine_picture_decode.cpp"
#include "engine_opengl.cpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

PlatformApi Platform;
DebugRecord HostDebugRecords[HostDebugRecordCount];

static std::vector<std::string> Lines;
static std::set<std::string> Missing;
static int Dummy;

void Log(const char *Text) { Lines.push_back(Text); }
u64 GetFileWriteTime(const char *) { return 0; }

// Any non-null address stands for a found entry point: nothing is called here.
void *BackendGetGLProcAddress(const char *Name) { return Missing.count(Name) ? nullptr : &Dummy; }

TEST(OpenGLEntryPoints, EachMissingNameIsLoggedInOrderAndTheOthersAreStillFetched)
{
    Lines.clear();
    Missing = {"glGetStringi", "glMapBufferRange", "glUniform4f"};
    OpenGLInit(true);
    // Without a context the driver reports nothing: the identity lines stand in.
    ASSERT_EQ(Lines.size(), 7u);
    for (int Index = 0; Index < 4; ++Index)
    {
        EXPECT_EQ(Lines[Index], "unknown");
    }
    EXPECT_EQ(Lines[4], "Unable to load gl function: glGetStringi");
    EXPECT_EQ(Lines[5], "Unable to load gl function: glMapBufferRange");
    EXPECT_EQ(Lines[6], "Unable to load gl function: glUniform4f");
    EXPECT_EQ(OpenGL_glMapBufferRange, nullptr);
    EXPECT_NE(OpenGL_glUnmapBuffer, nullptr) << "the next one is still fetched";
    EXPECT_NE(OpenGL_glUniform1i, nullptr);

    // A renderer with a missing entry point draws nothing and calls nothing.
    RenderCommands Commands = {};
    u8 Buffer[64] = {};
    Commands.PushBufferBase = Commands.PushBufferAt = Commands.PushBufferEnd = Buffer;
    Commands.TriangleVertexCount = 9;
    OpenGLRenderScene(&Commands);
    EXPECT_EQ(Commands.TriangleVertexCount, 0u);
}

TEST(OpenGLEntryPoints, ALegacyContextLogsNoneForItsShadingLanguage)
{
    Lines.clear();
    Missing.clear();
    OpenGLInit(false);
    ASSERT_EQ(Lines.size(), 4u) << "no entry point is reported missing";
    EXPECT_EQ(Lines[3], "none");
}

// A missing entry point is named once however it is used; only one the renderer
// calls stops it drawing (a null entry cannot be called), and any other leaves it
// drawing with the rest.
TEST(OpenGLEntryPoints, OnlyAMissingEntryTheRendererCallsStopsItDrawing)
{
    const struct
    {
        const char *Name;
        bool Called;
    } Entries[] = {
        {"glGetStringi", false},         {"glGenBuffers", true},          {"glBindBuffer", true},
        {"glBufferData", true},          {"glMapBufferRange", true},      {"glUnmapBuffer", true},
        {"glCreateShader", true},        {"glShaderSource", true},        {"glCompileShader", true},
        {"glGetShaderiv", true},         {"glGetShaderInfoLog", true},    {"glCreateProgram", true},
        {"glAttachShader", true},        {"glBindFragDataLocation", true}, {"glLinkProgram", true},
        {"glUseProgram", true},          {"glGetProgramiv", true},        {"glGetProgramInfoLog", true},
        {"glGetAttribLocation", true},   {"glVertexAttribPointer", true}, {"glEnableVertexAttribArray", true},
        {"glDisableVertexAttribArray", false}, {"glGenVertexArrays", true}, {"glBindVertexArray", true},
        {"glGetUniformLocation", true},  {"glDeleteVertexArrays", true},  {"glDeleteBuffers", true},
        {"glDeleteShader", true},        {"glDeleteProgram", true},       {"glDetachShader", true},
        {"glUniformMatrix4fv", true},    {"glBufferSubData", true},       {"glActiveTexture", true},
        {"glUniform1i", false},          {"glUniform4f", true},
    };
    ASSERT_EQ(ArrayCount(Entries), 35u);
    for (const auto &Entry : Entries)
    {
        Lines.clear();
        Missing = {Entry.Name};
        OpenGLInit(true);
        ASSERT_EQ(Lines.size(), 5u) << Entry.Name;
        EXPECT_EQ(Lines[4], std::string("Unable to load gl function: ") + Entry.Name);
        EXPECT_EQ(OpenGLReady, !Entry.Called) << Entry.Name;
    }
}

// Renderer names as drivers report them: Mesa's and others' rasterisers on the
// processor, against hardware ones (which keep their four samples).
TEST(OpenGLIdentity, ARasteriserOnTheProcessorIsKnownByItsRendererName)
{
    const struct
    {
        const char *Renderer;
        bool Software;
    } Cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"GDI Generic", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &Case : Cases)
    {
        EXPECT_EQ(OpenGLIsSoftwareRenderer(Case.Renderer), Case.Software) << (Case.Renderer ? Case.Renderer : "null");
    }
}
