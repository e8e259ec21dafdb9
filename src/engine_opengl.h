// engine_opengl.h - the host's OpenGL renderer: entry-point table, shader programs
// with reload on file change, and the execution of a frame's render commands.
//
// Everything here is plain OpenGL over whatever context the platform backend made
// current; the backend only creates that context and looks entry points up by name
// (host_platform.h, section "OpenGL").
#pragma once

#include "engine_renderer.h"

#if defined(_WIN32)
#include <windows.h> // the system's GL/gl.h needs its calling-convention macros
#endif
#include <GL/gl.h>
#include <GL/glext.h>

//
// Entry points looked up by name (everything past the OpenGL 1.1 set), in lookup
// order. Each stays null when the driver lacks it. The last column says whether
// the renderer calls it: only a missing one of those stops it drawing.
//
#define OPENGL_LOADED_FUNCTIONS(X)                                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers, true)                             \
    X(PFNGLBINDBUFFERPROC, glBindBuffer, true)                             \
    X(PFNGLBUFFERDATAPROC, glBufferData, true)                             \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange, true)                     \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer, true)                           \
    X(PFNGLCREATESHADERPROC, glCreateShader, true)                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource, true)                         \
    X(PFNGLCOMPILESHADERPROC, glCompileShader, true)                       \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv, true)                           \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog, true)                 \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram, true)                       \
    X(PFNGLATTACHSHADERPROC, glAttachShader, true)                         \
    X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation, true)         \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram, true)                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram, true)                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv, true)                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog, true)               \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation, true)               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer, true)           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray, true)   \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray, false) \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays, true)                   \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray, true)                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation, true)             \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays, true)             \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers, true)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader, true)                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram, true)                       \
    X(PFNGLDETACHSHADERPROC, glDetachShader, true)                         \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv, true)                 \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData, true)                       \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture, true)                       \
    X(PFNGLUNIFORM1IPROC, glUniform1i, false)                              \
    X(PFNGLUNIFORM4FPROC, glUniform4f, true)

// The table's entries are named OpenGL_<name>; the macros let the renderer call
// them by their own names. (The system headers may declare some of these names
// as functions of the linked library; the macros shadow those declarations.)
#define DECLARE_OPENGL_ENTRY(Type, Name, Called) extern Type OpenGL_##Name;
DECLARE_OPENGL_ENTRY(PFNGLGETSTRINGIPROC, glGetStringi, false)
OPENGL_LOADED_FUNCTIONS(DECLARE_OPENGL_ENTRY)
#undef DECLARE_OPENGL_ENTRY

#define glGetStringi OpenGL_glGetStringi
#define glGenBuffers OpenGL_glGenBuffers
#define glBindBuffer OpenGL_glBindBuffer
#define glBufferData OpenGL_glBufferData
#define glMapBufferRange OpenGL_glMapBufferRange
#define glUnmapBuffer OpenGL_glUnmapBuffer
#define glCreateShader OpenGL_glCreateShader
#define glShaderSource OpenGL_glShaderSource
#define glCompileShader OpenGL_glCompileShader
#define glGetShaderiv OpenGL_glGetShaderiv
#define glGetShaderInfoLog OpenGL_glGetShaderInfoLog
#define glCreateProgram OpenGL_glCreateProgram
#define glAttachShader OpenGL_glAttachShader
#define glBindFragDataLocation OpenGL_glBindFragDataLocation
#define glLinkProgram OpenGL_glLinkProgram
#define glUseProgram OpenGL_glUseProgram
#define glGetProgramiv OpenGL_glGetProgramiv
#define glGetProgramInfoLog OpenGL_glGetProgramInfoLog
#define glGetAttribLocation OpenGL_glGetAttribLocation
#define glVertexAttribPointer OpenGL_glVertexAttribPointer
#define glEnableVertexAttribArray OpenGL_glEnableVertexAttribArray
#define glDisableVertexAttribArray OpenGL_glDisableVertexAttribArray
#define glGenVertexArrays OpenGL_glGenVertexArrays
#define glBindVertexArray OpenGL_glBindVertexArray
#define glGetUniformLocation OpenGL_glGetUniformLocation
#define glDeleteVertexArrays OpenGL_glDeleteVertexArrays
#define glDeleteBuffers OpenGL_glDeleteBuffers
#define glDeleteShader OpenGL_glDeleteShader
#define glDeleteProgram OpenGL_glDeleteProgram
#define glDetachShader OpenGL_glDetachShader
#define glUniformMatrix4fv OpenGL_glUniformMatrix4fv
#define glBufferSubData OpenGL_glBufferSubData
#define glActiveTexture OpenGL_glActiveTexture
#define glUniform1i OpenGL_glUniform1i
#define glUniform4f OpenGL_glUniform4f

//
// Context identity
//

struct OpenGLInfo
{
    bool ModernContext; // the 3.1 core forward-compatible context was granted
    const char *Vendor;
    const char *Renderer;
    const char *Version;
    const char *ShadingLanguageVersion; // "none" for a legacy context
};

OpenGLInfo OpenGLGetInfo(bool ModernContext);

// Whether a renderer name (GL_RENDERER) is a rasteriser running on the processor,
// which pays for every sample it fills: there the window goes without
// multisampling, and the backend logs SoftwareRendererLine after the identity lines.
bool OpenGLIsSoftwareRenderer(const char *Renderer);
#define SoftwareRendererLine "Software renderer, drawing without multisampling"

// Logs the four identity lines and fills the entry-point table. Needs a current context.
void OpenGLInit(bool ModernContext);

// Looks up the 34 entry points after glGetStringi, logging each missing one.
void OpenGLLoadFunctions();

// The largest drawable the driver renders (its viewport and renderbuffer limits,
// the smaller of the two on each axis); false without a context.
bool OpenGLMaxDrawableSize(u32 *Width, u32 *Height);

//
// Shader programs
//

struct LoadedShader
{
    u32 Id;       // 0 when the file could not be read (or before the first load)
    u64 FileTime; // write stamp at the last load; 0 before it
    bool Linked;  // has been part of a link since it was loaded
};

struct ShaderProgram
{
    LoadedShader Vertex;
    LoadedShader Fragment;
    u32 Program;
    i32 MVPLocation;
    i32 ColorLocation;
};

#define SimpleVertexShaderPath "shaders/simple_vert.shader"
#define SimpleFragmentShaderPath "shaders/simple_frag.shader"
#define TextVertexShaderPath "shaders/text_vert.shader"
#define TextFragmentShaderPath "shaders/text_frag.shader"

extern ShaderProgram SimpleProgram;
extern ShaderProgram TextProgram;

bool CheckForReload(const char *Path, LoadedShader *Shader);
LoadedShader OpenGLLoadShader(const char *Path, GLenum Type);
void OpenGLLinkShader(GLuint Program, GLuint VertexShader, GLuint FragmentShader);
bool OpenGLCheckLoadShader(ShaderProgram *Program, const char *VertexPath, const char *FragmentPath);

//
// Scene execution
//

Mat4 Mat4Multiply(Mat4 A, Mat4 B);
Mat4 Mat4RotationZ(f32 Angle);

// Fresh GL_STREAM_DRAW storage of Size bytes for the pair, creating either name
// when it is 0. True when the vertex array was created in this call.
bool OpenGLSetupVAO(GLuint *VertexArray, GLuint *Buffer, u64 Size);

// For a client area of Width x Height: the game's picture, of Commands'
// WindowWidth x WindowHeight pixels (set first), fitted into it (FitPicture) is the
// viewport, and the projection is for the picture's own size. Called before the
// game's update.
void OpenGLUpdateView(RenderCommands *Commands, u32 Width, u32 Height);

// Executes [PushBufferBase, PushBufferEnd) in push order; called before presenting.
// The window outside the picture is cleared to PictureBarColor, and nothing of the
// list is drawn there.
void OpenGLRenderScene(RenderCommands *Commands);

// Waits until the scene just rendered is in the back buffer, so that presenting it
// later takes only the swap: pictures shown at the steps' times, not after work
// of varying length.
void OpenGLFinishScene();

// Carries out what the list asks of the renderer besides drawing (textures and
// fonts to load or upload) and empties those commands, so that a list drawn
// later, or never, does not ask again and holds no file name of the library's.
void OpenGLRunLoads(RenderCommands *Commands);

// Pictures are cut into pieces when loaded, and a rectangle showing a whole picture
// is drawn piece by piece (engine_picture_pieces.h), with the same pixels. Off,
// every rectangle is drawn whole: what the pieces are checked against.
extern bool OpenGLCutPictures;

// What the last OpenGLRenderScene drew in pieces.
struct OpenGLSceneStats
{
    u32 CutRectangles; // rectangles drawn piece by piece
    u32 PieceDraws;    // the draws their pieces took
};
extern OpenGLSceneStats OpenGLLastScene;

// Glyphs per draw of a Text command: the size of its temporary vertex buffer.
#define TextGlyphsPerBatch 256u
#define FontAtlasSize 512u
