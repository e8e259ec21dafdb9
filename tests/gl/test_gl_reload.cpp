// Shader hot reload on real files: a rewritten, broken, deleted and restored
// shader file while frames run.
#include "gl_fixture.h"
#include "e2e_support.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const V4 Black = {0, 0, 0, 1};
static const V4 Red = {1, 0, 0, 1};
static const V4 Green = {0, 1, 0, 1};

static Rgba CentreAfterFrame()
{
    Frame F(Black);
    F.Rectangle(V2{0, 0}, V2{40, 40}, Red);
    return F.Render().FromCentre(0, 0);
}

static u32 Hits(u32 Block) { return (u32)(HostDebugRecords[Block].HitsAndCycles >> 32); }

// Write stamps have the file system's granularity: a write in the same tick as
// the last one keeps its stamp, so the file is written again until the stamp the
// renderer compares has changed.
static void Rewrite(const char *Path, const std::string &Text)
{
    u64 Before = GetFileWriteTime(Path);
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        return WriteWholeFile(Path, (u32)Text.size(), Text.data()) && GetFileWriteTime(Path) != Before;
    }));
}

// The shader source with its one occurrence of What replaced.
static std::string Edited(std::string Text, const std::string &What, const std::string &With)
{
    size_t At = Text.find(What);
    EXPECT_NE(At, std::string::npos) << What;
    return At == std::string::npos ? Text : Text.replace(At, What.size(), With);
}

TEST(GLShaderReload, RewritingDeletingAndRestoringAShaderFileTakesEffectInTheNextFrame)
{
    ASSERT_TRUE(SameColor(CentreAfterFrame(), Red));
    const std::string Original = ReadTextFile(SimpleFragmentShaderPath);
    ASSERT_FALSE(Original.empty());
    u64 VertexTime = SimpleProgram.Vertex.FileTime;
    u32 TextProgramName = TextProgram.Program;

    // Rewritten: red and green trade places. Only that file is read and compiled.
    Rewrite(SimpleFragmentShaderPath, Edited(Original, "* color;", "* color.grba;"));
    u32 Loads = Hits(DebugBlock_OpenGLLoadShader), Links = Hits(DebugBlock_OpenGLLinkShader);
    size_t LogBefore = LogText().size();
    EXPECT_TRUE(SameColor(CentreAfterFrame(), Green));
    EXPECT_EQ(Hits(DebugBlock_OpenGLLoadShader), Loads + 1);
    EXPECT_EQ(Hits(DebugBlock_OpenGLLinkShader), Links + 1);
    EXPECT_EQ(SimpleProgram.Vertex.FileTime, VertexTime);
    EXPECT_EQ(TextProgram.Program, TextProgramName);
    EXPECT_EQ(LogText().size(), LogBefore) << "a clean reload logs nothing";
    // Unchanged files are not read again.
    EXPECT_TRUE(SameColor(CentreAfterFrame(), Green));
    EXPECT_EQ(Hits(DebugBlock_OpenGLLoadShader), Loads + 1);

    // Deleted: the path and "Shader returned no contents"; the frame still runs.
    ASSERT_EQ(remove(SimpleFragmentShaderPath), 0);
    LogBefore = LogText().size();
    CentreAfterFrame();
    std::string Added = LogText().substr(LogBefore);
    EXPECT_NE(Added.find(SimpleFragmentShaderPath "\r\nShader returned no contents\r\n"), std::string::npos) << Added;
    EXPECT_EQ(SimpleProgram.Fragment.Id, 0u);
    // Gone it stays gone without further reloads.
    Loads = Hits(DebugBlock_OpenGLLoadShader);
    CentreAfterFrame();
    EXPECT_EQ(Hits(DebugBlock_OpenGLLoadShader), Loads);

    // Restored: the original picture is back.
    Rewrite(SimpleFragmentShaderPath, Original);
    EXPECT_TRUE(SameColor(CentreAfterFrame(), Red));
}

TEST(GLShaderReload, ABrokenFileLogsThePathAndTheCompilerLogUntilItIsFixed)
{
    ASSERT_TRUE(SameColor(CentreAfterFrame(), Red));
    const std::string Original = ReadTextFile(SimpleFragmentShaderPath);

    Rewrite(SimpleFragmentShaderPath, "#version 140\nout vec4 outColor;\nvoid main() { outColor = nonsense; }\n");
    size_t LogBefore = LogText().size();
    CentreAfterFrame();
    std::string Added = LogText().substr(LogBefore);
    ASSERT_EQ(Added.rfind(SimpleFragmentShaderPath "\r\n", 0), 0u) << Added;
    EXPECT_NE(Added.find("nonsense"), std::string::npos) << "the compiler's own log: " << Added;

    Rewrite(SimpleFragmentShaderPath, Original);
    EXPECT_TRUE(SameColor(CentreAfterFrame(), Red));
}

TEST(GLShaderReload, SavingOnlyTheVertexFileReloadsItAndRelinks)
{
    ASSERT_TRUE(SameColor(CentreAfterFrame(), Red));
    const std::string Original = ReadTextFile(SimpleVertexShaderPath);
    u64 FragmentTime = SimpleProgram.Fragment.FileTime;

    // Shifted 100 pixels right (MVP maps one unit to 2/width in clip space).
    Rewrite(SimpleVertexShaderPath, Edited(Original, "* MVP;", "* MVP + vec4(200.0 / 320.0, 0.0, 0.0, 0.0);"));
    u32 Loads = Hits(DebugBlock_OpenGLLoadShader), Links = Hits(DebugBlock_OpenGLLinkShader);
    Frame F(Black);
    F.Rectangle(V2{0, 0}, V2{40, 40}, Red);
    Picture P = F.Render();
    EXPECT_TRUE(SameColor(P.FromCentre(100, 0), Red));
    EXPECT_TRUE(SameColor(P.FromCentre(0, 0), Black));
    EXPECT_EQ(Hits(DebugBlock_OpenGLLoadShader), Loads + 1);
    EXPECT_EQ(Hits(DebugBlock_OpenGLLinkShader), Links + 1);
    EXPECT_EQ(SimpleProgram.Fragment.FileTime, FragmentTime);

    Rewrite(SimpleVertexShaderPath, Original);
    EXPECT_TRUE(SameColor(CentreAfterFrame(), Red));
}

// A file that cannot be read at the first frame (missing, or a link that leads
// round in a loop) is named in the log then, once, not only after it changes.
TEST(GLShaderReload, AShaderFileThatCannotBeReadAtTheFirstFrameIsLoggedOnce)
{
    ASSERT_EQ(symlink("loop_frag.shader", "shaders/loop_frag.shader"), 0);
    const struct
    {
        const char *Path;
        int Error;
    } Cases[] = {{"shaders/absent_frag.shader", ENOENT}, {"shaders/loop_frag.shader", ELOOP}};
    for (const auto &Case : Cases)
    {
        ShaderProgram Program = {};
        size_t LogBefore = LogText().size();
        OpenGLCheckLoadShader(&Program, SimpleVertexShaderPath, Case.Path);
        std::string Added = LogText().substr(LogBefore);
        std::string Expected = std::string(Case.Path) + "\r\nCouldnt create file handle\r\n" + strerror(Case.Error) +
                               "\r\n" + Case.Path + "\r\nShader returned no contents\r\n";
        EXPECT_EQ(Added.rfind(Expected, 0), 0u) << Added;
        EXPECT_EQ(Program.Fragment.Id, 0u);

        LogBefore = LogText().size();
        EXPECT_FALSE(OpenGLCheckLoadShader(&Program, SimpleVertexShaderPath, Case.Path));
        EXPECT_EQ(LogText().size(), LogBefore) << "said once: " << LogText().substr(LogBefore);
        glDeleteProgram(Program.Program);
        glDeleteShader(Program.Vertex.Id);
    }
    remove("shaders/loop_frag.shader");
}
