// gl_world.cpp - the program's one window and context (through the real Linux
// backend, under a private Xvfb), its data directory and the frame helpers.
#include "gl_world.h"
#include "e2e_support.h"

#include "host_sources.cpp"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the repository's data directory"
#endif

// One world is shared by the whole program: StartGLWorld fills in its directory, size and command
// block, a Frame appends tag-and-body records to that block's push buffer, and Render draws them
// and reads the pixels back. StartGLWorld must succeed before a Frame is made. All Frames write to
// the same buffer, so finish one before constructing the next.
static GLWorld TheWorld;
static u64 Allocations;
static XServer Server;

GLWorld *World() { return &TheWorld; }

// The count rises before the call, so a failed request counts too, while direct calls to
// AllocateMemory do not.
static void *CountingAllocate(u64 Size)
{
    ++Allocations;
    return AllocateMemory(Size);
}

u64 PlatformAllocationCount() { return Allocations; }

std::string LogText() { return ReadTextFile(TheWorld.DataDirectory + "/" HostLogFileName); }

// Returns at the first step that fails and leaves the earlier ones in place; StopGLWorld removes
// the directory and stops the server.
bool StartGLWorld(u32 Width, u32 Height, std::string *Error)
{
    if (!StartXServer(&Server))
    {
        *Error = "Xvfb did not start";
        return false;
    }
    // Must precede window creation, since X clients find their server through DISPLAY; display 99
    // becomes ":99", replacing any inherited value.
    setenv("DISPLAY", (":" + std::to_string(Server.Display)).c_str(), 1);

    char Template[] = "/tmp/tarnwick-gl-XXXXXX";
    // mkdtemp overwrites the six X's in place, so Template has to be a writable array and holds
    // the real path afterwards.
    if (!mkdtemp(Template))
    {
        *Error = "no temporary directory";
        return false;
    }
    TheWorld.DataDirectory = Template;
    std::string Copy = "cp -r " TARNWICK_DATA_DIR "/shaders " TARNWICK_DATA_DIR "/textures " TARNWICK_DATA_DIR
                       "/fonts " + TheWorld.DataDirectory + "/";
    if (system(Copy.c_str()) != 0 || !BackendChangeDirectory(TheWorld.DataDirectory.c_str()))
    {
        *Error = "data/ could not be copied";
        return false;
    }

    // The name is relative, so this has to follow the directory change: LogText looks for the file
    // inside DataDirectory.
    OpenLogFile(HostLogFileName);
    Log("Log File");
    Platform = MakePlatformApi();
    // Replaces the entry after the table is filled, and before the push buffer is allocated, so
    // that block is counted as well.
    Platform.AllocateMemory = CountingAllocate;
    if (BackendCreateMainWindow(HostWindowCaption, Width, Height) != BackendWindow_Created)
    {
        *Error = "no window";
        return false;
    }
    BackendInitOpenGL();
    TheWorld.Width = Width;
    TheWorld.Height = Height;
    TheWorld.Commands = AllocateRenderCommands(RenderPushBufferSize, Platform.AllocateMemory);
    if (!TheWorld.Commands.PushBufferBase)
    {
        *Error = "no push buffer";
        return false;
    }
    return true;
}

void StopGLWorld()
{
    CloseLogFile();
    // Steps out of the directory before deleting it; the empty check covers a start that failed
    // before the directory existed.
    if (chdir("/") == 0 && !TheWorld.DataDirectory.empty())
    {
        std::string Remove = "rm -rf " + TheWorld.DataDirectory;
        if (system(Remove.c_str()) != 0)
        {
            fprintf(stderr, "could not remove %s\n", TheWorld.DataDirectory.c_str());
        }
    }
    StopXServer(&Server);
}

bool SameColor(Rgba A, Rgba B)
{
    // The u8 values promote to int, so differences can be negative; 127 matches 128 but not 129.
    // Alpha is not compared.
    return abs(A.R - B.R) <= 1 && abs(A.G - B.G) <= 1 && abs(A.B - B.B) <= 1;
}

bool SameColor(Rgba A, V4 B)
{
    // Components must lie in 0 to 1 to fit a u8. For example, 0.5 gives 127.5, which rounds to
    // 128, so 127 to 129 pass.
    Rgba Expected = {(u8)lrintf(B.r * 255), (u8)lrintf(B.g * 255), (u8)lrintf(B.b * 255), 255};
    return SameColor(A, Expected);
}

Frame::Frame(V4 Clear, f32 FocalLength, u32 W, u32 H) : Commands(&TheWorld.Commands), Width(W), Height(H)
{
    BeginCommandList(Commands);
    Commands->WindowWidth = W;
    Commands->WindowHeight = H;
    OpenGLUpdateView(Commands, W, H);
    Commands->FocalLength = FocalLength;
    Commands->ClearColor = Clear;
}

void *Frame::Reserve(RenderCommandType Kind, u32 Size)
{
    // Copied through a u32 so the tag is four bytes whatever the enum's own type; memcpy because
    // the write position may be unaligned. A frame's records must together fit the push buffer.
    u32 Tag = Kind;
    memcpy(Commands->PushBufferAt, &Tag, sizeof(Tag));
    void *Body = Commands->PushBufferAt + sizeof(Tag);
    Commands->PushBufferAt += sizeof(Tag) + Size;
    return Body;
}

void *Frame::Rectangle(V2 P, V2 Dim, V4 Color, f32 Angle, LoadedTexture *Texture, V2 MinUV, V2 MaxUV)
{
    void *Body = Reserve(RenderCommand_Rectangle, sizeof(RenderCommandRectangle));
    WriteRectangleBody(Body, P, Dim, Angle, Texture, Color, MinUV, MaxUV);
    return Body;
}

void Frame::Outline(V2 P, V2 Dim, V4 Color, LoadedTexture *Texture)
{
    WriteOutlineBody(Reserve(RenderCommand_RectangleOutline, sizeof(RenderCommandRectangleOutline)), P, Dim, 0,
                     Texture, Color);
}

void Frame::Camera(const Mat4 &View)
{
    WriteSetCameraBody(Reserve(RenderCommand_SetCamera, sizeof(RenderCommandSetCamera)), View);
}

void Frame::Text(LoadedFont *Font, V2 P, f32 Scale, V4 Color, const std::string &Chars)
{
    // The characters sit directly behind the body with no terminator, so the u16 length is what
    // bounds them: at most 65535. Five characters advance the list by the tag, the body and 5
    // bytes.
    void *Body = Reserve(RenderCommand_Text, sizeof(RenderCommandText) + (u32)Chars.size());
    WriteTextBody(Body, Font, P, Scale, Color, (u16)Chars.size());
    memcpy((u8 *)Body + sizeof(RenderCommandText), Chars.data(), Chars.size());
}

void Frame::LoadTexture(LoadedTexture *Texture, const char *FileName, u32 Linear)
{
    WriteLoadTextureBody(Reserve(RenderCommand_LoadTexture, sizeof(RenderCommandLoadTexture)), Texture, Linear,
                         FileName);
}

void Frame::Upload(LoadedTexture *Texture, void *Pixels, u32 W, u32 H)
{
    WriteUploadTextureBody(Reserve(RenderCommand_UploadTexture, sizeof(RenderCommandUploadTexture)), Texture, 0,
                           Pixels, W, H);
}

void Frame::LoadFont(LoadedFont *Font, const char *FileName, f32 PixelHeight)
{
    WriteLoadFontBody(Reserve(RenderCommand_LoadFont, sizeof(RenderCommandLoadFont)), Font, FileName, PixelHeight, 2,
                      2);
}

void Frame::Triangles(TexturedVertex *Vertices, u32 Count, V4 Color)
{
    WriteTrianglesBody(Reserve(RenderCommand_Triangles, sizeof(RenderCommandTriangles)), Count, Vertices, 0, Color);
    // The list keeps a running total beside the commands: pushing 3 and then 6 vertices adds 9.
    Commands->TriangleVertexCount += Count;
}

void Frame::Line(V2 A, V2 B, V4 Color)
{
    WriteLineBody(Reserve(RenderCommand_Line, sizeof(RenderCommandLine)), A, B, Color);
}

Picture Frame::Render()
{
    EndCommandList(Commands);
    OpenGLRenderScene(Commands);
    Picture Result;
    Result.Width = Width;
    Result.Height = Height;
    Result.Pixels.resize((size_t)Width * Height);
    glFinish();
    // A frame with a zero side is still rendered and swapped, but there are no pixels to read.
    if (Width && Height)
    {
        glReadBuffer(GL_BACK);
        // Four bytes per pixel keep each row a multiple of OpenGL's default pack alignment of 4,
        // so rows land in the vector without padding. This must precede the swap, after which the
        // back buffer's contents are undefined.
        glReadPixels(0, 0, (GLsizei)Width, (GLsizei)Height, GL_RGBA, GL_UNSIGNED_BYTE, Result.Pixels.data());
    }
    BackendSwapBuffers();
    return Result;
}

Mat4 CameraView(f32 X, f32 Y, f32 Distance)
{
    Mat4 View = {};
    // An identity matrix with the offsets at 3, 7 and 11, the last column when read row by row:
    // CameraView(1, 2, 5) gives rows 1 0 0 1, 0 1 0 2, 0 0 1 5 and 0 0 0 1.
    View.E[0] = View.E[5] = View.E[10] = View.E[15] = 1;
    View.E[3] = X;
    View.E[7] = Y;
    View.E[11] = Distance;
    return View;
}
