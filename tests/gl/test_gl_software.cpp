// The window on Mesa's software rasteriser: made without multisampling, which it
// would pay for at every pixel, and the log says so once, after the renderer's
// identity lines.
#include "gl_fixture.h"

#include <SDL2/SDL.h>

#include <algorithm>

TEST(GLSoftwareWindow, GoesWithoutMultisamplingAndTheLogSaysSoAfterTheIdentityLines)
{
    ASSERT_TRUE(OpenGLIsSoftwareRenderer((const char *)glGetString(GL_RENDERER)))
        << "these tests run on Mesa's software rasteriser: " << glGetString(GL_RENDERER);
    GLint Samples = -1, SampleBuffers = -1;
    glGetIntegerv(GL_SAMPLES, &Samples);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &SampleBuffers);
    EXPECT_EQ(Samples, 0);
    EXPECT_EQ(SampleBuffers, 0);
    int Attribute = -1;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &Attribute);
    EXPECT_EQ(Attribute, 0);

    std::vector<std::string> Lines;
    std::string Log = LogText();
    for (size_t At = 0, End; (End = Log.find("\r\n", At)) != std::string::npos; At = End + 2)
    {
        Lines.push_back(Log.substr(At, End - At));
    }
    // "Log File", four identity lines, perhaps the refused swap interval, then the line.
    ASSERT_GE(Lines.size(), 6u) << Log;
    size_t Expected = Lines[5] == "Couldnt get wglSwapInternalEXT extension" ? 6 : 5;
    ASSERT_GT(Lines.size(), Expected) << Log;
    EXPECT_EQ(Lines[Expected], SoftwareRendererLine) << Log;
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), std::string(SoftwareRendererLine)), 1) << Log;
}
