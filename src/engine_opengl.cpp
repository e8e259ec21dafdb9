// engine_opengl.cpp - the host's OpenGL renderer over the context the backend made:
// the driver's identity and the entry-point table, the two shader programs rebuilt
// when their files change, the projection for the window size, and the execution
// of a frame's render commands, including the textures, glyph atlases and text
// they load and draw.
//
// Plain OpenGL only: the backend gives the context and the lookup by name
// (BackendGetGLProcAddress), so the same file serves every platform.
#include "host.h"
#include "engine_opengl.h"
#include "engine_picture_pieces.h"
#include "engine_picture_decode.h"
#include "engine_font_bake.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

//
// Entry points
//

#define DEFINE_OPENGL_ENTRY(Type, Name, Called) Type OpenGL_##Name;
DEFINE_OPENGL_ENTRY(PFNGLGETSTRINGIPROC, glGetStringi, false)
OPENGL_LOADED_FUNCTIONS(DEFINE_OPENGL_ENTRY)
#undef DEFINE_OPENGL_ENTRY

// A context was made and every entry point the renderer calls was found. Without
// it the renderer draws nothing (a missing entry cannot be called); entries it
// never calls may be missing.
static bool OpenGLReady;
static bool OpenGLHasContext;

static void LogMissingFunction(const char *Name)
{
    char Line[128];
    snprintf(Line, sizeof(Line), "Unable to load gl function: %s", Name);
    Log(Line);
}

static const char *OpenGLString(GLenum Name)
{
    const char *Text = (const char *)glGetString(Name);
    return Text ? Text : "unknown";
}

OpenGLInfo OpenGLGetInfo(bool ModernContext)
{
    OpenGLInfo Info = {};
    Info.ModernContext = ModernContext;
    Info.Vendor = OpenGLString(GL_VENDOR);
    Info.Renderer = OpenGLString(GL_RENDERER);
    Info.Version = OpenGLString(GL_VERSION);
    Info.ShadingLanguageVersion = ModernContext ? OpenGLString(GL_SHADING_LANGUAGE_VERSION) : "none";
    return Info;
}

void OpenGLLoadFunctions()
{
    bool CalledFound = true;
#define LOAD_OPENGL_ENTRY(Type, Name, Called)                          \
    OpenGL_##Name = (Type)BackendGetGLProcAddress(#Name);              \
    if (!OpenGL_##Name)                                                \
    {                                                                  \
        LogMissingFunction(#Name);                                     \
        CalledFound = CalledFound && !(Called);                        \
    }
    OPENGL_LOADED_FUNCTIONS(LOAD_OPENGL_ENTRY)
#undef LOAD_OPENGL_ENTRY
    OpenGLReady = CalledFound;
}

bool OpenGLMaxDrawableSize(u32 *Width, u32 *Height)
{
    if (!OpenGLHasContext)
    {
        return false;
    }
    // A legacy context without framebuffer objects knows no renderbuffer limit
    // and leaves the value as it was.
    GLint Viewport[2] = {0, 0};
    GLint Renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, Viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &Renderbuffer);
    if (Viewport[0] <= 0 || Viewport[1] <= 0)
    {
        return false;
    }
    *Width = (u32)(Renderbuffer > 0 && Renderbuffer < Viewport[0] ? Renderbuffer : Viewport[0]);
    *Height = (u32)(Renderbuffer > 0 && Renderbuffer < Viewport[1] ? Renderbuffer : Viewport[1]);
    return true;
}

void OpenGLInit(bool ModernContext)
{
    OpenGLHasContext = true;
    OpenGLInfo Info = OpenGLGetInfo(ModernContext);
    Log(Info.Vendor);
    Log(Info.Renderer);
    Log(Info.Version);
    Log(Info.ShadingLanguageVersion);

    OpenGL_glGetStringi = (PFNGLGETSTRINGIPROC)BackendGetGLProcAddress("glGetStringi");
    if (!OpenGL_glGetStringi)
    {
        LogMissingFunction("glGetStringi");
    }
    OpenGLLoadFunctions();
}

//
// Shader programs
//

ShaderProgram SimpleProgram;
ShaderProgram TextProgram;

bool CheckForReload(const char *Path, LoadedShader *Shader)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_CheckForReload);
    return GetFileWriteTime(Path) != Shader->FileTime;
}

LoadedShader OpenGLLoadShader(const char *Path, GLenum Type)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLLoadShader);
    LoadedShader Result = {};

    FileContents File = Platform.ReadWholeFile(Path);
    Result.FileTime = GetFileWriteTime(Path);
    if (!File.Data)
    {
        Log(Path);
        Log("Shader returned no contents");
        return Result;
    }

    // The source goes with its length: the file is not NUL-terminated.
    GLuint Shader = glCreateShader(Type);
    const GLchar *Source = (const GLchar *)File.Data;
    GLint Length = (GLint)File.Size;
    glShaderSource(Shader, 1, &Source, &Length);
    glCompileShader(Shader);

    GLint Compiled = GL_FALSE;
    glGetShaderiv(Shader, GL_COMPILE_STATUS, &Compiled);
    if (!Compiled)
    {
        GLint LogLength = 0;
        glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &LogLength);
        if (LogLength <= 1)
        {
            Log("LoadShader: Your info log was too short");
        }
        else
        {
            char *InfoLog = (char *)Platform.AllocateMemory((u64)LogLength);
            if (InfoLog)
            {
                glGetShaderInfoLog(Shader, LogLength, 0, InfoLog);
                InfoLog[LogLength - 1] = 0;
                Log(Path);
                Log(InfoLog);
                Platform.FreeMemory(InfoLog);
            }
        }
    }

    Platform.FreeFileMemory(File.Data);
    Result.Id = Shader;
    return Result;
}

void OpenGLLinkShader(GLuint Program, GLuint VertexShader, GLuint FragmentShader)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLLinkShader);
    glAttachShader(Program, VertexShader);
    glAttachShader(Program, FragmentShader);
    glLinkProgram(Program);

    GLint LinkedOk = GL_FALSE;
    glGetProgramiv(Program, GL_LINK_STATUS, &LinkedOk);
    if (LinkedOk)
    {
        glDetachShader(Program, VertexShader);
        glDetachShader(Program, FragmentShader);
        return;
    }

    GLint LogLength = 0;
    glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &LogLength);
    if (LogLength <= 1)
    {
        Log("LinkShader: Your info log was too short");
        return;
    }
    char *InfoLog = (char *)Platform.AllocateMemory((u64)LogLength);
    if (InfoLog)
    {
        glGetProgramInfoLog(Program, LogLength, 0, InfoLog);
        InfoLog[LogLength - 1] = 0;
        Log(InfoLog);
        Platform.FreeMemory(InfoLog);
    }
}

// A record still all zero was never loaded. Its file is tried once even when it
// has no stamp (missing, or a link that leads nowhere), so that the first frame
// logs why it cannot be read.
static bool NeverLoaded(const LoadedShader *Shader)
{
    return Shader->Id == 0 && Shader->FileTime == 0 && !Shader->Linked;
}

bool OpenGLCheckLoadShader(ShaderProgram *Program, const char *VertexPath, const char *FragmentPath)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLCheckLoadShader);
    if (CheckForReload(VertexPath, &Program->Vertex) || NeverLoaded(&Program->Vertex))
    {
        if (Program->Vertex.Id)
        {
            glDeleteShader(Program->Vertex.Id);
        }
        Program->Vertex = OpenGLLoadShader(VertexPath, GL_VERTEX_SHADER);
    }

    bool FragmentReloaded = false;
    if (CheckForReload(FragmentPath, &Program->Fragment) || NeverLoaded(&Program->Fragment))
    {
        if (Program->Fragment.Id)
        {
            glDeleteShader(Program->Fragment.Id);
        }
        Program->Fragment = OpenGLLoadShader(FragmentPath, GL_FRAGMENT_SHADER);
        FragmentReloaded = true;
    }

    if (!FragmentReloaded && Program->Fragment.Linked && Program->Vertex.Linked)
    {
        return false;
    }

    if (Program->Program)
    {
        glDeleteProgram(Program->Program);
    }
    Program->Program = glCreateProgram();
    glBindFragDataLocation(Program->Program, 0, "outColor");
    OpenGLLinkShader(Program->Program, Program->Vertex.Id, Program->Fragment.Id);
    Program->Vertex.Linked = true;
    Program->Fragment.Linked = true;
    return true;
}

//
// Matrices
//

static Mat4 Mat4Identity()
{
    Mat4 Result = {};
    Result.E[0] = Result.E[5] = Result.E[10] = Result.E[15] = 1.0f;
    return Result;
}

static Mat4 Mat4Translation(V2 P)
{
    Mat4 Result = Mat4Identity();
    Result.E[3] = P.x;
    Result.E[7] = P.y;
    return Result;
}

static Mat4 Mat4Scale(f32 X, f32 Y)
{
    Mat4 Result = Mat4Identity();
    Result.E[0] = X;
    Result.E[5] = Y;
    return Result;
}

Mat4 Mat4Multiply(Mat4 A, Mat4 B)
{
    Mat4 Result;
    for (u32 Row = 0; Row < 4; ++Row)
    {
        for (u32 Column = 0; Column < 4; ++Column)
        {
            Result.E[4 * Row + Column] = A.E[4 * Row + 0] * B.E[0 + Column] + A.E[4 * Row + 1] * B.E[4 + Column] +
                                         A.E[4 * Row + 2] * B.E[8 + Column] + A.E[4 * Row + 3] * B.E[12 + Column];
        }
    }
    return Result;
}

Mat4 Mat4RotationZ(f32 Angle)
{
    Mat4 Result = Mat4Identity();
    f32 Cos = (f32)cos((f64)Angle);
    f32 Sin = (f32)sin((f64)Angle);
    Result.E[0] = Cos;
    Result.E[1] = -Sin;
    Result.E[4] = Sin;
    Result.E[5] = Cos;
    return Result;
}

static bool Mat4IsFinite(const Mat4 *M)
{
    for (u32 Index = 0; Index < 16; ++Index)
    {
        if (!isfinite(M->E[Index]))
        {
            return false;
        }
    }
    return true;
}

bool OpenGLIsSoftwareRenderer(const char *Renderer)
{
    static const char *const Software[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader",
                                           "GDI Generic"};
    for (const char *Name : Software)
    {
        if (Renderer && strstr(Renderer, Name))
        {
            return true;
        }
    }
    return false;
}

//
// Renderer state, made in the first frame and kept for the run
//

enum ShapeKind
{
    Shape_Triangles,
    Shape_Rectangles,
    Shape_Outlines,
    Shape_Lines,
    Shape_Pieces, // the pieces of cut pictures
    ShapeKindCount,
};

struct ShapeBuffers
{
    GLuint VertexArray;
    GLuint Buffer;
};

static GLuint WhiteTexture;
static ShapeBuffers Shapes[ShapeKindCount];
// The window, and the game's picture in it (the viewport): the rest are bars.
static u32 WindowPixelsWide, WindowPixelsHigh;
static PictureRect PictureArea;

bool OpenGLCutPictures = true;
OpenGLSceneStats OpenGLLastScene;

// Texture names whose every texel is opaque. An opaque colour over such a texture
// covers what lies beneath whatever the blend, so that draw skips blending, which a
// software rasteriser pays for on every pixel; the pixels come out the same. Names
// past the table are taken as not opaque: blended, as every draw may be.
static const u32 OpaqueTableNames = 1024;
static u8 OpaqueTextures[OpaqueTableNames / 8];
static bool BlendOn;

static void MarkTextureOpaque(GLuint Id, bool Opaque)
{
    if (Id < OpaqueTableNames)
    {
        u8 Bit = (u8)(1u << (Id % 8));
        OpaqueTextures[Id / 8] = Opaque ? (u8)(OpaqueTextures[Id / 8] | Bit) : (u8)(OpaqueTextures[Id / 8] & ~Bit);
    }
}

static bool IsTextureOpaque(GLuint Id)
{
    return Id < OpaqueTableNames && (OpaqueTextures[Id / 8] >> (Id % 8) & 1);
}

// The pieces of the loaded pictures, by texture name. The game's slots fit; past
// them the oldest entry gives way, and its picture is drawn whole.
struct TexturePieces
{
    GLuint Texture;
    PicturePieces Pieces;
};
static TexturePieces PiecesTable[TextureSlotCount];
static u32 PiecesTableOldest;

static PicturePieces *FindPieces(GLuint Texture)
{
    for (TexturePieces &Entry : PiecesTable)
    {
        if (Texture && Entry.Texture == Texture)
        {
            return &Entry.Pieces;
        }
    }
    return 0;
}

// Cuts the picture a texture name now holds; no pixels leave it uncut. A sample
// reads one texel on under linear filtering, and one more on a multisampled
// window (a pixel straddling a piece's edge is shaded at its centre).
static void CutTexturePicture(GLuint Texture, const u8 *Pixels, u32 Width, u32 Height, bool Linear)
{
    GLint Samples = 0;
    glGetIntegerv(GL_SAMPLES, &Samples);
    u32 Reach = (Linear ? 1u : 0u) + (Samples > 1 ? 1u : 0u);
    PicturePieces *Pieces = FindPieces(Texture);
    if (!Pieces)
    {
        TexturePieces *Oldest = PiecesTable + PiecesTableOldest;
        PiecesTableOldest = (PiecesTableOldest + 1) % TextureSlotCount;
        Oldest->Texture = Texture;
        Pieces = &Oldest->Pieces;
    }
    CutPictureIntoPieces(Pixels, Width, Height, Reach, Pieces);
}

static bool PixelsAreOpaque(const u8 *Pixels, u32 Width, u32 Height)
{
    if (!Pixels || !Width || !Height)
    {
        return false;
    }
    u64 Count = (u64)Width * Height;
    for (u64 Index = 0; Index < Count; ++Index)
    {
        if (Pixels[4 * Index + 3] != 0xFF)
        {
            return false;
        }
    }
    return true;
}

static void SetBlending(bool On)
{
    if (On != BlendOn)
    {
        if (On)
        {
            glEnable(GL_BLEND);
        }
        else
        {
            glDisable(GL_BLEND);
        }
        BlendOn = On;
    }
}

//
// Textures, fonts and text
//

static void SetTextureParameters(GLuint *Id, bool Linear)
{
    if (*Id == 0)
    {
        glGenTextures(1, Id);
    }
    glBindTexture(GL_TEXTURE_2D, *Id);
    GLint Filter = Linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, Filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Filter);
}

// A slot whose image could not be had keeps its name but no image: sampling it
// gives the incomplete-texture colour, and its size reads 0 x 0. The log names the
// file, what failed and, where known, why.
static void LeaveTextureEmpty(LoadedTexture *Texture, const char *FileName, const char *Failure, const char *Reason)
{
    Log(FileName);
    Log(Failure);
    if (Reason)
    {
        Log(Reason);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
    MarkTextureOpaque(Texture->Id, false);
    CutTexturePicture(Texture->Id, 0, 0, 0, false);
    Texture->Width = 0;
    Texture->Height = 0;
}

// The largest picture side the renderer decodes: the driver's largest texture, or
// less.
static u32 MaxPictureSide()
{
    GLint MaxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxTextureSize);
    return MaxTextureSize > 0 && (u32)MaxTextureSize < PictureMaxSide ? (u32)MaxTextureSize : PictureMaxSide;
}

static void LoadTexture(const void *Body)
{
    RenderCommandLoadTexture Command = ReadBody<RenderCommandLoadTexture>(Body);
    LoadedTexture *Texture = Command.Texture;
    const char *FileName = Command.FileName;
    if (!Texture || !FileName)
    {
        return;
    }
    SetTextureParameters(&Texture->Id, Command.Linear != 0);

    FileContents File = Platform.ReadWholeFile(FileName);
    if (!File.Data)
    {
        LeaveTextureEmpty(Texture, FileName, "Unable to read texture file!", 0);
        return;
    }

    char Reason[PictureReasonSize];
    DecodedPicture Picture = DecodePicture(FileName, (const u8 *)File.Data, File.Size, MaxPictureSide(), Reason,
                                           sizeof(Reason));
    Platform.FreeFileMemory(File.Data);
    if (!Picture.Pixels)
    {
        LeaveTextureEmpty(Texture, FileName, "Unable to decode texture file!", Reason);
        return;
    }

    u32 Width = Picture.Width;
    u32 Height = Picture.Height;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)Width, (GLsizei)Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 Picture.Pixels);
    MarkTextureOpaque(Texture->Id, PixelsAreOpaque(Picture.Pixels, Width, Height));
    CutTexturePicture(Texture->Id, Picture.Pixels, Width, Height, Command.Linear != 0);
    FreeDecodedPicture(&Picture);
    Texture->Width = Width;
    Texture->Height = Height;
}

static void UploadTexture(const void *Body)
{
    RenderCommandUploadTexture Command = ReadBody<RenderCommandUploadTexture>(Body);
    LoadedTexture *Texture = Command.Texture;
    if (!Texture)
    {
        return;
    }
    SetTextureParameters(&Texture->Id, Command.Linear != 0);
    void *Pixels = Command.Pixels;
    u32 Width = Pixels ? Command.Width : 0;
    u32 Height = Pixels ? Command.Height : 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)Width, (GLsizei)Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels);
    MarkTextureOpaque(Texture->Id, PixelsAreOpaque((const u8 *)Pixels, Width, Height));
    CutTexturePicture(Texture->Id, (const u8 *)Pixels, Width, Height, Command.Linear != 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    Texture->Width = Width;
    Texture->Height = Height;
}

static void LoadFont(const void *Body)
{
    RenderCommandLoadFont Command = ReadBody<RenderCommandLoadFont>(Body);
    LoadedFont *Font = Command.Font;
    if (!Font || !Command.FileName)
    {
        return;
    }
    FileContents File = Platform.ReadWholeFile(Command.FileName);
    if (!File.Data)
    {
        Log("Unable to read font file!");
        return;
    }
    // The file is checked before the packer reads it; a refused one leaves the slot
    // as it was.
    char Reason[FontReasonSize] = "No memory for the font's atlas";
    u8 *Atlas = (u8 *)Platform.AllocateMemory(FontAtlasSize * FontAtlasSize);
    if (!Atlas || !BakeFont((const u8 *)File.Data, File.Size, Command.PixelHeight, Command.OversampleX,
                            Command.OversampleY, Atlas, Font->Glyphs, Reason, sizeof(Reason)))
    {
        Log(Command.FileName);
        Log("Unable to bake font!");
        Log(Reason);
        Platform.FreeMemory(Atlas);
        Platform.FreeFileMemory(File.Data);
        return;
    }

    if (Font->TextureId == 0)
    {
        glGenTextures(1, &Font->TextureId);
    }
    glBindTexture(GL_TEXTURE_2D, Font->TextureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, (GLsizei)FontAtlasSize, (GLsizei)FontAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 Atlas);
    glBindTexture(GL_TEXTURE_2D, 0);

    Platform.FreeMemory(Atlas);
    Platform.FreeFileMemory(File.Data);
}

static void DescribeVertexLayout(GLuint Program)
{
    GLint Position = glGetAttribLocation(Program, "position");
    GLint TexCoord = glGetAttribLocation(Program, "vertTexCoord");
    if (Position >= 0)
    {
        glVertexAttribPointer((GLuint)Position, 2, GL_FLOAT, GL_FALSE, sizeof(TexturedVertex), (void *)0);
        glEnableVertexAttribArray((GLuint)Position);
    }
    if (TexCoord >= 0)
    {
        glVertexAttribPointer((GLuint)TexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(TexturedVertex),
                              (void *)offsetof(TexturedVertex, UV));
        glEnableVertexAttribArray((GLuint)TexCoord);
    }
}

static void SetProgramUniforms(ShaderProgram *Program, const Mat4 *MVP, V4 Color)
{
    glUseProgram(Program->Program);
    glUniformMatrix4fv(Program->MVPLocation, 1, GL_FALSE, MVP->E);
    glUniform4f(Program->ColorLocation, Color.r, Color.g, Color.b, Color.a);
}

// Glyphs go to the temporary buffer TextGlyphsPerBatch at a time, each batch drawn
// before the next is written, so a text of any length fits the buffer.
static void DrawText(const void *Body, const Mat4 *VP)
{
    RenderCommandText Command = ReadBody<RenderCommandText>(Body);
    LoadedFont *Font = Command.Font;
    if (!Font)
    {
        return;
    }
    Mat4 MVP = Mat4Multiply(Mat4Multiply(*VP, Mat4Translation(Command.P)), Mat4Scale(Command.Scale, Command.Scale));

    GLuint VertexArray = 0, Buffer = 0;
    glGenVertexArrays(1, &VertexArray);
    glBindVertexArray(VertexArray);
    glGenBuffers(1, &Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, Buffer);
    glBufferData(GL_ARRAY_BUFFER, TextGlyphsPerBatch * 6 * sizeof(TexturedVertex), 0, GL_STREAM_DRAW);

    SetBlending(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, Font->TextureId);
    glUseProgram(TextProgram.Program);
    DescribeVertexLayout(TextProgram.Program);
    SetProgramUniforms(&TextProgram, &MVP, Command.Color);

    TexturedVertex Vertices[TextGlyphsPerBatch * 6];
    const u8 *Chars = (const u8 *)TextCharacters(Body);
    u16 CharCount = Command.CharCount;
    const f32 TexelScale = 1.0f / (f32)FontAtlasSize;
    f32 PenX = 0.0f, PenY = 0.0f;
    u32 GlyphCount = 0;
    for (u32 Index = 0; Index <= CharCount; ++Index)
    {
        bool End = Index == CharCount || Chars[Index] == 0;
        if (GlyphCount == TextGlyphsPerBatch || (End && GlyphCount))
        {
            glBufferSubData(GL_ARRAY_BUFFER, 0, GlyphCount * 6 * sizeof(TexturedVertex), Vertices);
            glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(GlyphCount * 6));
            GlyphCount = 0;
        }
        if (End)
        {
            break;
        }

        u8 Code = Chars[Index];
        if (Code == ' ')
        {
            PenX += Font->Glyphs[0].xadvance;
            continue;
        }
        if (Code < 33 || Code > 126)
        {
            continue;
        }
        stbtt_packedchar *G = &Font->Glyphs[Code - 33];
        f32 Left = PenX + G->xoff, Right = PenX + G->xoff2;
        f32 Top = PenY - G->yoff, Bottom = PenY - G->yoff2;
        f32 S0 = G->x0 * TexelScale, T0 = G->y0 * TexelScale;
        f32 S1 = G->x1 * TexelScale, T1 = G->y1 * TexelScale;
        TexturedVertex *V = Vertices + 6 * GlyphCount;
        V[0] = {{Left, Top}, {S0, T0}};
        V[1] = {{Right, Top}, {S1, T0}};
        V[2] = {{Right, Bottom}, {S1, T1}};
        V[3] = {{Left, Top}, {S0, T0}};
        V[4] = {{Right, Bottom}, {S1, T1}};
        V[5] = {{Left, Bottom}, {S0, T1}};
        ++GlyphCount;
        PenX += G->xadvance;
    }

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &Buffer);
    glDeleteVertexArrays(1, &VertexArray);
}

//
// Scene execution
//

bool OpenGLSetupVAO(GLuint *VertexArray, GLuint *Buffer, u64 Size)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLSetupVAO);
    bool Created = false;
    if (*VertexArray == 0)
    {
        glGenVertexArrays(1, VertexArray);
        Created = true;
    }
    glBindVertexArray(*VertexArray);
    if (*Buffer == 0)
    {
        glGenBuffers(1, Buffer);
    }
    glBindBuffer(GL_ARRAY_BUFFER, *Buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)Size, 0, GL_STREAM_DRAW);
    return Created;
}

// GL takes sizes and places as signed ints; a larger one is clamped by the driver.
static GLsizei GLSize(u32 Value) { return Value > 0x7FFFFFFFu ? 0x7FFFFFFF : (GLsizei)Value; }

void OpenGLUpdateView(RenderCommands *Commands, u32 Width, u32 Height)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLUpdateView);
    // The game's picture is WindowWidth x WindowHeight of its own pixels, scaled
    // to fit the window (one to one when the host sized it for this window).
    u32 PictureWidth = Commands->WindowWidth, PictureHeight = Commands->WindowHeight;
    PictureArea = FitPicture(PictureWidth, PictureHeight, Width, Height);
    WindowPixelsWide = Width;
    WindowPixelsHigh = Height;
    if (OpenGLReady)
    {
        glViewport(GLSize(PictureArea.X), GLSize(PictureArea.Y), GLSize(PictureArea.Width),
                   GLSize(PictureArea.Height));
    }
    Mat4 Projection = {};
    Projection.E[0] = 2.0f / (f32)PictureWidth;
    Projection.E[5] = 2.0f / (f32)PictureHeight;
    Projection.E[10] = 1.0f;
    Projection.E[14] = 1.0f;
    Projection.E[15] = 1.0f;
    Commands->Projection = Projection;
}

static void CreateWhiteTexture()
{
    static const u8 White[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    glGenTextures(1, &WhiteTexture);
    glBindTexture(GL_TEXTURE_2D, WhiteTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, White);
    glBindTexture(GL_TEXTURE_2D, 0);
    MarkTextureOpaque(WhiteTexture, true);
}

static bool CheckLoadProgram(ShaderProgram *Program, const char *VertexPath, const char *FragmentPath)
{
    if (!OpenGLCheckLoadShader(Program, VertexPath, FragmentPath))
    {
        return false;
    }
    Program->MVPLocation = glGetUniformLocation(Program->Program, "MVP");
    Program->ColorLocation = glGetUniformLocation(Program->Program, "color");
    return true;
}

// Shapes over the white texel come out in their colour alone (a white texel times
// the colour is the colour), and on a software rasteriser a texel fetch costs
// several times the rest of a pixel's work. So the simple fragment shader is also
// built with UNTEXTURED defined, where it may leave the fetch out, and linked with
// the simple vertex shader whenever the simple program is; shapes over the white
// texel are drawn with it. Where it cannot stand in (it does not compile or link,
// its position input lies elsewhere) they are drawn with the simple program.
static ShaderProgram PlainProgram;
static bool PlainProgramUsable;

// The source with "#define UNTEXTURED" after its first line (the #version line,
// which must come first), as three strings.
static GLuint CompileUntexturedVariant(const char *Source, u32 Size)
{
    u32 FirstLine = 0;
    while (FirstLine < Size && Source[FirstLine] != '\n')
    {
        ++FirstLine;
    }
    FirstLine = FirstLine < Size ? FirstLine + 1 : Size;
    static const char Define[] = "#define UNTEXTURED 1\n";
    const GLchar *Parts[3] = {Source, Define, Source + FirstLine};
    GLint Lengths[3] = {(GLint)FirstLine, (GLint)(sizeof(Define) - 1), (GLint)(Size - FirstLine)};
    GLuint Shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(Shader, 3, Parts, Lengths);
    glCompileShader(Shader);
    return Shader;
}

static void LinkPlainProgram()
{
    PlainProgramUsable = false;
    if (PlainProgram.Fragment.Id)
    {
        glDeleteShader(PlainProgram.Fragment.Id);
        PlainProgram.Fragment.Id = 0;
    }
    if (PlainProgram.Program)
    {
        glDeleteProgram(PlainProgram.Program);
        PlainProgram.Program = 0;
    }
    // Only a fragment shader that compiled is built again; its own failures are logged already.
    GLint Compiled = GL_FALSE;
    if (SimpleProgram.Fragment.Id)
    {
        glGetShaderiv(SimpleProgram.Fragment.Id, GL_COMPILE_STATUS, &Compiled);
    }
    GLuint Vertex = SimpleProgram.Vertex.Id;
    FileContents File = Compiled && Vertex ? Platform.ReadWholeFile(SimpleFragmentShaderPath) : FileContents{};
    if (!File.Data)
    {
        return;
    }
    PlainProgram.Fragment.Id = CompileUntexturedVariant((const char *)File.Data, File.Size);
    Platform.FreeFileMemory(File.Data);

    PlainProgram.Program = glCreateProgram();
    glBindFragDataLocation(PlainProgram.Program, 0, "outColor");
    glAttachShader(PlainProgram.Program, Vertex);
    glAttachShader(PlainProgram.Program, PlainProgram.Fragment.Id);
    glLinkProgram(PlainProgram.Program);
    GLint Linked = GL_FALSE;
    glGetProgramiv(PlainProgram.Program, GL_LINK_STATUS, &Linked);
    glDetachShader(PlainProgram.Program, Vertex);
    glDetachShader(PlainProgram.Program, PlainProgram.Fragment.Id);
    // The shape pairs describe their vertices for the simple program's inputs.
    GLint Position = glGetAttribLocation(PlainProgram.Program, "position");
    PlainProgramUsable =
        Linked && Position >= 0 && Position == glGetAttribLocation(SimpleProgram.Program, "position");
    PlainProgram.MVPLocation = glGetUniformLocation(PlainProgram.Program, "MVP");
    PlainProgram.ColorLocation = glGetUniformLocation(PlainProgram.Program, "color");
}

// What the last shape draw left bound: shape draws in a row share the program and
// often the pair and the texture, so only what changes is bound again. Any other
// command binds its own, and the renderer forgets what it knew.
static ShapeKind BoundKind = ShapeKindCount; // ShapeKindCount: not known
static GLuint BoundTexture;
static bool BoundTextureKnown;

static void ForgetBoundShapeState()
{
    BoundKind = ShapeKindCount;
    BoundTextureKnown = false;
}

// The common end of the shape kinds: the kind's pair is bound and its vertices are
// in place. A draw that covers what lies beneath (an opaque colour over opaque
// texels) goes without blending.
static void DrawShape(GLuint Texture, bool Covers, const Mat4 *MVP, V4 Color, GLenum Mode, u64 First, u32 Count)
{
    SetBlending(!Covers);
    if (!BoundTextureKnown || BoundTexture != Texture)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, Texture);
        BoundTexture = Texture;
        BoundTextureKnown = true;
    }
    bool Plain = Texture == WhiteTexture && PlainProgramUsable;
    SetProgramUniforms(Plain ? &PlainProgram : &SimpleProgram, MVP, Color);
    glDrawArrays(Mode, (GLint)First, (GLsizei)Count);
}

static void BindShape(ShapeKind Kind)
{
    if (BoundKind != Kind)
    {
        glBindVertexArray(Shapes[Kind].VertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, Shapes[Kind].Buffer);
        BoundKind = Kind;
    }
}

static GLuint TextureName(LoadedTexture *Texture)
{
    return Texture ? Texture->Id : WhiteTexture;
}

static bool CoversBeneath(V4 Color, GLuint Texture)
{
    return Color.a >= 1.0f && IsTextureOpaque(Texture);
}

static Mat4 RectangleMVP(const Mat4 *VP, V2 P, f32 Angle, V2 Dim)
{
    return Mat4Multiply(*VP, Mat4Multiply(Mat4Multiply(Mat4Translation(P), Mat4RotationZ(Angle)), Mat4Scale(Dim.x, Dim.y)));
}

struct SceneCounters
{
    u64 TriangleByteOffset;
    u64 TriangleFirstVertex;
    u32 Rectangles;
    u32 Outlines;
    u32 Lines;
    u32 PieceVertices;      // written so far this frame
    u32 PieceVertexStorage; // the frame's room for them
};

static void DrawTriangles(const void *Body, const Mat4 *VP, SceneCounters *Counters)
{
    RenderCommandTriangles Command = ReadBody<RenderCommandTriangles>(Body);
    u32 VertexCount = Command.VertexCount;
    u64 Bytes = (u64)VertexCount * sizeof(TexturedVertex);
    BindShape(Shape_Triangles);
    // A range past the frame's storage (a short TriangleVertexCount) maps to null:
    // nothing is copied, and the draw reads what the buffer holds.
    void *Target = glMapBufferRange(GL_ARRAY_BUFFER, (GLintptr)Counters->TriangleByteOffset, (GLsizeiptr)Bytes,
                                    GL_MAP_WRITE_BIT);
    if (Target && Command.Vertices)
    {
        memcpy(Target, Command.Vertices, Bytes);
    }
    glUnmapBuffer(GL_ARRAY_BUFFER);
    GLuint Texture = TextureName(Command.Texture);
    DrawShape(Texture, CoversBeneath(Command.Color, Texture), VP, Command.Color, GL_TRIANGLES,
              Counters->TriangleFirstVertex, VertexCount);
    Counters->TriangleByteOffset += Bytes;
    Counters->TriangleFirstVertex += VertexCount;
}

// Half a texel of an image Size texels wide, signed to move From towards To.
static f32 HalfTexelTowards(f32 From, f32 To, u32 Size)
{
    f32 Half = 0.5f / (f32)Size;
    return To > From ? Half : (To < From ? -Half : 0.0f);
}

// Where texel edge Texel (of Size) lies across a rectangle showing the picture from
// MinUV to MaxUV: the position on the unit square and the coordinate there. Past the
// rectangle's own edge (which leaves half a texel out) the piece ends where the
// rectangle does, with the rectangle's own position and coordinate, so the pieces
// fill exactly the rectangle's pixels.
struct PieceEdge
{
    f32 P, UV;
};

static PieceEdge PieceEdgeAt(u32 Texel, u32 Size, f32 MinUV, f32 MaxUV)
{
    f32 UV = (f32)Texel / (f32)Size;
    if ((UV - MinUV) * (MaxUV - MinUV) <= 0.0f)
    {
        return {-0.5f, MinUV};
    }
    if ((UV - MaxUV) * (MinUV - MaxUV) <= 0.0f)
    {
        return {0.5f, MaxUV};
    }
    return {(UV - MinUV) / (MaxUV - MinUV) - 0.5f, UV};
}

static bool IsZeroOrOne(f32 Value) { return Value == 0.0f || Value == 1.0f; }

// A rectangle is drawn piece by piece when that gives its own pixels: it shows the
// whole picture, upright or mirrored, without turning (so every piece edge runs
// along a pixel row or column, and edges the pieces share are the same on screen),
// and no pixel spans more than two texels (the reach the pieces were cut for).
static bool CanDrawInPieces(const RenderCommandRectangle *Command, const Mat4 *MVP, const PicturePieces *Pieces)
{
    if (!OpenGLCutPictures || !Pieces || !Pieces->Cut || Command->Angle != 0.0f)
    {
        return false;
    }
    V2 Min = Command->MinUV, Max = Command->MaxUV;
    if (!IsZeroOrOne(Min.x) || !IsZeroOrOne(Min.y) || !IsZeroOrOne(Max.x) || !IsZeroOrOne(Max.y) || Min.x == Max.x ||
        Min.y == Max.y)
    {
        return false;
    }
    const f32 *E = MVP->E;
    if (E[1] != 0.0f || E[4] != 0.0f || E[12] != 0.0f || E[13] != 0.0f || !(E[15] > 0.0f))
    {
        return false;
    }
    f32 PixelsAcross = fabsf(E[0] / E[15]) * 0.5f * (f32)PictureArea.Width;
    f32 PixelsDown = fabsf(E[5] / E[15]) * 0.5f * (f32)PictureArea.Height;
    return 2.0f * PixelsAcross >= (f32)Pieces->Width && 2.0f * PixelsDown >= (f32)Pieces->Height;
}

// A plain piece's value folds into the colour when the product comes out as the
// shader's would: a white texel leaves the colour itself, a colour of 1 leaves the
// texel itself, and any other product must lie clear of the halfway points where
// the conversion to 8 bits rounds (the two products may differ in their last bit).
static bool FoldsExactly(f32 Color, u8 Texel)
{
    if (Texel == 0xFF || Color == 1.0f)
    {
        return true;
    }
    f64 Steps = (f64)Color * (f64)Texel;
    f64 Fraction = Steps - floor(Steps);
    return fabs(Fraction - 0.5) > 0.01;
}

// How a piece is drawn under a colour: plain (the white texel, the piece's value
// folded into the colour, when that comes out exactly) or from the picture, and
// whether it covers what lies beneath.
struct PieceDraw
{
    bool Plain;
    bool Covers;
    V4 Color;
    u8 Steps[4]; // plain: the 8-bit colour it comes out as
};

static PieceDraw PieceDrawFor(const PicturePiece &Piece, V4 Color)
{
    PieceDraw Draw = {};
    const u8 *Value = Piece.Value;
    Draw.Plain = Piece.Fill == PictureFill_Plain && FoldsExactly(Color.r, Value[0]) && FoldsExactly(Color.g, Value[1]) &&
                 FoldsExactly(Color.b, Value[2]) && FoldsExactly(Color.a, Value[3]);
    Draw.Covers = Color.a >= 1.0f && Piece.Opaque;
    Draw.Color = Color;
    if (Draw.Plain)
    {
        f32 *Channel = &Draw.Color.r;
        for (u32 Index = 0; Index < 4; ++Index)
        {
            Channel[Index] *= (f32)Value[Index] / 255.0f;
            f64 Steps = floor((f64)Channel[Index] * 255.0 + 0.5);
            Draw.Steps[Index] = (u8)(Steps < 0 ? 0 : Steps > 255 ? 255 : Steps);
        }
    }
    return Draw;
}

// Plain pieces that come out as the same 8-bit colour draw as one, and so do
// pieces drawn from the picture alike.
static bool DrawAlike(const PieceDraw &A, const PieceDraw &B)
{
    return A.Plain == B.Plain && A.Covers == B.Covers && (!A.Plain || memcmp(A.Steps, B.Steps, 4) == 0);
}

// The pieces' vertices go to the frame's piece buffer; then each run of alike
// pieces is one draw: plain pieces over the white texel with their value folded
// into the colour, the rest from the picture, without blending where the result
// is opaque.
static void DrawRectanglePieces(const RenderCommandRectangle *Command, const Mat4 *MVP, GLuint Texture,
                                const PicturePieces *Pieces, V2 MinUV, V2 MaxUV, SceneCounters *Counters)
{
    BindShape(Shape_Pieces);
    u32 First = Counters->PieceVertices;
    const u32 Batch = 128;
    TexturedVertex Vertices[6 * Batch];
    for (u32 Start = 0; Start < Pieces->Count; Start += Batch)
    {
        u32 Count = Pieces->Count - Start < Batch ? Pieces->Count - Start : Batch;
        for (u32 Index = 0; Index < Count; ++Index)
        {
            const PicturePiece &Piece = Pieces->Pieces[Start + Index];
            PieceEdge Left = PieceEdgeAt(Piece.X0, Pieces->Width, MinUV.x, MaxUV.x);
            PieceEdge Right = PieceEdgeAt(Piece.X1, Pieces->Width, MinUV.x, MaxUV.x);
            PieceEdge Bottom = PieceEdgeAt(Piece.Y0, Pieces->Height, MinUV.y, MaxUV.y);
            PieceEdge Top = PieceEdgeAt(Piece.Y1, Pieces->Height, MinUV.y, MaxUV.y);
            TexturedVertex *V = Vertices + 6 * Index;
            V[0] = {{Left.P, Bottom.P}, {Left.UV, Bottom.UV}};
            V[1] = {{Left.P, Top.P}, {Left.UV, Top.UV}};
            V[2] = {{Right.P, Top.P}, {Right.UV, Top.UV}};
            V[3] = V[0];
            V[4] = V[2];
            V[5] = {{Right.P, Bottom.P}, {Right.UV, Bottom.UV}};
        }
        glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)((First + 6 * Start) * sizeof(TexturedVertex)),
                        (GLsizeiptr)(6 * Count * sizeof(TexturedVertex)), Vertices);
    }
    Counters->PieceVertices += 6 * Pieces->Count;
    ++OpenGLLastScene.CutRectangles;

    V4 Color = Command->Color;
    for (u32 Start = 0, End; Start < Pieces->Count; Start = End)
    {
        PieceDraw Draw = PieceDrawFor(Pieces->Pieces[Start], Color);
        for (End = Start + 1; End < Pieces->Count && DrawAlike(Draw, PieceDrawFor(Pieces->Pieces[End], Color)); ++End)
        {
        }
        DrawShape(Draw.Plain ? WhiteTexture : Texture, Draw.Covers, MVP, Draw.Color, GL_TRIANGLES, First + 6 * (u64)Start,
                  6 * (End - Start));
        ++OpenGLLastScene.PieceDraws;
    }
}

static void DrawRectangle(void *Body, const Mat4 *VP, SceneCounters *Counters)
{
    RenderCommandRectangle Command = ReadBody<RenderCommandRectangle>(Body);
    LoadedTexture *Texture = Command.Texture;
    V2 MinUV = Command.MinUV;
    V2 MaxUV = Command.MaxUV;
    const PicturePieces *Pieces = Texture && Texture->Width && Texture->Height ? FindPieces(Texture->Id) : 0;
    Mat4 MVP = RectangleMVP(VP, Command.P, Command.Angle, Command.Dim);
    bool InPieces = CanDrawInPieces(&Command, &MVP, Pieces) &&
                    Counters->PieceVertices + 6 * Pieces->Count <= Counters->PieceVertexStorage;
    // Both corners half a texel towards each other, so the edges sample texel
    // centres. Towards each other also when they are swapped (a mirrored image):
    // moved apart, the edges would wrap round to the image's opposite side.
    // An empty slot has no texels.
    if (Texture && Texture->Width && Texture->Height)
    {
        V2 Step = {HalfTexelTowards(MinUV.x, MaxUV.x, Texture->Width), HalfTexelTowards(MinUV.y, MaxUV.y, Texture->Height)};
        MinUV = {MinUV.x + Step.x, MinUV.y + Step.y};
        MaxUV = {MaxUV.x - Step.x, MaxUV.y - Step.y};
        Command.MinUV = MinUV;
        Command.MaxUV = MaxUV;
        WriteBody(Body, Command);
    }
    u32 Index = Counters->Rectangles++;
    if (InPieces)
    {
        DrawRectanglePieces(&Command, &MVP, Texture->Id, Pieces, MinUV, MaxUV, Counters);
        return;
    }
    TexturedVertex Vertices[6] = {
        {{-0.5f, -0.5f}, {MinUV.x, MinUV.y}}, {{-0.5f, 0.5f}, {MinUV.x, MaxUV.y}},
        {{0.5f, 0.5f}, {MaxUV.x, MaxUV.y}},   {{-0.5f, -0.5f}, {MinUV.x, MinUV.y}},
        {{0.5f, 0.5f}, {MaxUV.x, MaxUV.y}},   {{0.5f, -0.5f}, {MaxUV.x, MinUV.y}},
    };
    BindShape(Shape_Rectangles);
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(sizeof(Vertices) * (u64)Index), sizeof(Vertices), Vertices);
    DrawShape(TextureName(Texture), CoversBeneath(Command.Color, TextureName(Texture)), &MVP, Command.Color,
              GL_TRIANGLES, 6 * (u64)Index, 6);
}

static void DrawRectangleOutline(const void *Body, const Mat4 *VP, SceneCounters *Counters)
{
    RenderCommandRectangleOutline Command = ReadBody<RenderCommandRectangleOutline>(Body);
    static const TexturedVertex Vertices[8] = {
        {{-0.5f, -0.5f}, {0, 0}}, {{0.5f, -0.5f}, {1, 0}}, {{0.5f, -0.5f}, {1, 0}}, {{0.5f, 0.5f}, {1, 1}},
        {{0.5f, 0.5f}, {1, 1}},   {{-0.5f, 0.5f}, {0, 1}}, {{-0.5f, 0.5f}, {0, 1}}, {{-0.5f, -0.5f}, {0, 0}},
    };
    Mat4 MVP = RectangleMVP(VP, Command.P, Command.Angle, Command.Dim);
    BindShape(Shape_Outlines);
    u32 Index = Counters->Outlines++;
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(sizeof(Vertices) * (u64)Index), sizeof(Vertices), Vertices);
    DrawShape(WhiteTexture, CoversBeneath(Command.Color, WhiteTexture), &MVP, Command.Color, GL_LINES, 8 * (u64)Index, 8);
}

static void DrawLine(const void *Body, const Mat4 *VP, SceneCounters *Counters)
{
    RenderCommandLine Command = ReadBody<RenderCommandLine>(Body);
    TexturedVertex Vertices[2] = {{Command.A, {0, 0}}, {Command.B, {1, 1}}};
    BindShape(Shape_Lines);
    u32 Index = Counters->Lines++;
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(sizeof(Vertices) * (u64)Index), sizeof(Vertices), Vertices);
    DrawShape(WhiteTexture, CoversBeneath(Command.Color, WhiteTexture), VP, Command.Color, GL_LINES, 2 * (u64)Index, 2);
}

// The bars in their colour, and the picture's area in the game's clear colour.
// The game draws only there: its world reaches past its picture, and the viewport
// alone would let wide lines and the clear spill into the bars.
static void ClearPictureAndBars(V4 Clear)
{
    glDisable(GL_SCISSOR_TEST);
    // Before any view was set (no game bound) the whole window is bar.
    bool Bars = PictureArea.Width != WindowPixelsWide || PictureArea.Height != WindowPixelsHigh ||
                !PictureArea.Width || !PictureArea.Height;
    if (Bars)
    {
        const V4 Bar = PictureBarColor;
        glClearColor(Bar.r, Bar.g, Bar.b, Bar.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLSize(PictureArea.X), GLSize(PictureArea.Y), GLSize(PictureArea.Width), GLSize(PictureArea.Height));
    glClearColor(Clear.r, Clear.g, Clear.b, Clear.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void OpenGLRenderScene(RenderCommands *Commands)
{
    TIMED_BLOCK(HostDebugRecords, DebugBlock_OpenGLRenderScene);
    if (!OpenGLReady)
    {
        Commands->TriangleVertexCount = 0;
        return;
    }

    // The counting walk also finds the room the pieces of cut pictures may take
    // (pictures loaded by this frame's own commands are drawn whole in it).
    u32 Counts[RenderCommand_Count] = {};
    u32 PieceVertexStorage = 0;
    u32 Kind = 0;
    while (NextRenderCommandTag(Commands, &Kind))
    {
        void *Body = NextRenderCommand(Commands, Kind);
        if (!Body)
        {
            continue;
        }
        ++Counts[Kind];
        LoadedTexture *Texture = Kind == RenderCommand_Rectangle ? ReadBody<RenderCommandRectangle>(Body).Texture : 0;
        const PicturePieces *Pieces = Texture ? FindPieces(Texture->Id) : 0;
        if (Pieces && Pieces->Cut)
        {
            PieceVertexStorage += 6 * Pieces->Count;
        }
    }
    Commands->PushBufferAt = Commands->PushBufferBase;
    OpenGLLastScene = {};

    ClearPictureAndBars(Commands->ClearColor);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    BlendOn = true;

    if (!WhiteTexture)
    {
        CreateWhiteTexture();
    }

    bool SimpleRelinked = CheckLoadProgram(&SimpleProgram, SimpleVertexShaderPath, SimpleFragmentShaderPath);
    CheckLoadProgram(&TextProgram, TextVertexShaderPath, TextFragmentShaderPath);
    if (SimpleRelinked)
    {
        LinkPlainProgram();
    }

    const u64 ShapeBytes[ShapeKindCount] = {
        (u64)Commands->TriangleVertexCount * sizeof(TexturedVertex),
        (u64)Counts[RenderCommand_Rectangle] * 6 * sizeof(TexturedVertex),
        (u64)Counts[RenderCommand_RectangleOutline] * 8 * sizeof(TexturedVertex),
        (u64)Counts[RenderCommand_Line] * 2 * sizeof(TexturedVertex),
        (u64)PieceVertexStorage * sizeof(TexturedVertex),
    };
    for (u32 Shape = 0; Shape < ShapeKindCount; ++Shape)
    {
        // A relinked program may place its inputs elsewhere, so the layout is
        // described again then, not only when the pair is new.
        if (OpenGLSetupVAO(&Shapes[Shape].VertexArray, &Shapes[Shape].Buffer, ShapeBytes[Shape]) || SimpleRelinked)
        {
            DescribeVertexLayout(SimpleProgram.Program);
        }
    }

    Mat4 F = Mat4Identity();
    F.E[0] = Commands->FocalLength;
    F.E[5] = Commands->FocalLength;
    Commands->View = Mat4Identity();
    Commands->Projection = Mat4Multiply(Commands->Projection, F);
    Mat4 VP = Mat4Multiply(Commands->Projection, Commands->View);
    // A zero-sized window makes the projection infinite: the frame still loads
    // its assets but draws nothing.
    bool Visible = Mat4IsFinite(&Commands->Projection);

    SceneCounters Counters = {};
    Counters.PieceVertexStorage = PieceVertexStorage;
    ForgetBoundShapeState();
    while (NextRenderCommandTag(Commands, &Kind))
    {
        void *Body = NextRenderCommand(Commands, Kind);
        if (!Body)
        {
            break;
        }
        // Nothing is drawn into a window without pixels; loads still happen.
        bool Draws = Kind <= RenderCommand_Line || Kind == RenderCommand_Text;
        if (Draws && !Visible)
        {
            continue;
        }
        if (Kind > RenderCommand_Line)
        {
            ForgetBoundShapeState();
        }
        switch (Kind)
        {
        case RenderCommand_Triangles: DrawTriangles(Body, &VP, &Counters); break;
        case RenderCommand_Rectangle: DrawRectangle(Body, &VP, &Counters); break;
        case RenderCommand_RectangleOutline: DrawRectangleOutline(Body, &VP, &Counters); break;
        case RenderCommand_Line: DrawLine(Body, &VP, &Counters); break;
        case RenderCommand_LoadTexture: LoadTexture(Body); break;
        case RenderCommand_UploadTexture: UploadTexture(Body); break;
        case RenderCommand_LoadFont: LoadFont(Body); break;
        case RenderCommand_Text: DrawText(Body, &VP); break;
        case RenderCommand_SetCamera:
            Commands->View = ReadBody<RenderCommandSetCamera>(Body).View;
            VP = Mat4Multiply(Commands->Projection, Commands->View);
            break;
        }
    }

    Commands->TriangleVertexCount = 0;
    glDisable(GL_SCISSOR_TEST);
}

void OpenGLRunLoads(RenderCommands *Commands)
{
    if (!OpenGLReady)
    {
        return;
    }
    u32 Kind = 0;
    Commands->PushBufferAt = Commands->PushBufferBase;
    while (NextRenderCommandTag(Commands, &Kind))
    {
        void *Body = NextRenderCommand(Commands, Kind);
        if (!Body)
        {
            break;
        }
        switch (Kind)
        {
        case RenderCommand_LoadTexture: LoadTexture(Body); break;
        case RenderCommand_UploadTexture: UploadTexture(Body); break;
        case RenderCommand_LoadFont: LoadFont(Body); break;
        }
        EmptyLoadCommand(Body, Kind);
    }
    Commands->PushBufferAt = Commands->PushBufferBase;
}

void OpenGLFinishScene()
{
    if (OpenGLReady)
    {
        glFinish();
    }
}
