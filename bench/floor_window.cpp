// floor_window.cpp - the floor of the game-frame benchmarks: the least a frame of
// the game's window can cost, the bare paced loop. The host's own window and
// context (its backend, so the same pixel format), and each frame: the window
// cleared and covered once by an opaque layer in a colour handed in as a uniform
// (no texture, no blending), finished, the host's own wait for the next step, then
// presented. Its frames are recorded in the frame meter's file like the game's.
//
// Runs until it is killed; started by bench_renderer_game in a bundle directory.
#include "host.h"
#include "frame_meter.h"

static GLuint CompileFloorShader(GLenum Type, const char *Source)
{
    GLuint Shader = glCreateShader(Type);
    glShaderSource(Shader, 1, &Source, nullptr);
    glCompileShader(Shader);
    return Shader;
}

int main()
{
    OpenLogFile(HostLogFileName);
    Log("Log File");
    Platform = MakePlatformApi();
    if (BackendCreateMainWindow(HostWindowCaption, HostInitialClientWidth, HostInitialClientHeight) !=
        BackendWindow_Created)
    {
        return 1;
    }
    BackendInitOpenGL();
    FrameMeterFile *Meter = OpenFrameMeter();
    if (!Meter || !glCreateProgram)
    {
        return 1;
    }
    Meter->Mode = FrameMeter_Floor;

    GLuint Program = glCreateProgram();
    glBindFragDataLocation(Program, 0, "outColor");
    glAttachShader(Program, CompileFloorShader(GL_VERTEX_SHADER, "#version 140\nin vec2 position;\n"
                                                                 "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n"));
    glAttachShader(Program, CompileFloorShader(GL_FRAGMENT_SHADER, "#version 140\nuniform vec4 color;\nout vec4 outColor;\n"
                                                                   "void main() { outColor = color; }\n"));
    glLinkProgram(Program);
    static const V2 Quad[6] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    GLuint VertexArray = 0, Buffer = 0;
    glGenVertexArrays(1, &VertexArray);
    glBindVertexArray(VertexArray);
    glGenBuffers(1, &Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, Buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), Quad, GL_STATIC_DRAW);
    GLint Position = glGetAttribLocation(Program, "position");
    glVertexAttribPointer((GLuint)Position, 2, GL_FLOAT, GL_FALSE, sizeof(V2), nullptr);
    glEnableVertexAttribArray((GLuint)Position);
    glUseProgram(Program);
    glUniform4f(glGetUniformLocation(Program, "color"), 0.5f, 0.4f, 0.3f, 1.0f);
    glDisable(GL_BLEND);

    // Paced as the host paces the game: a picture drawn to the end, the wait for
    // the next step's time, then the present.
    i64 Frequency = BackendCounterFrequency();
    bool SleepIsGranular = BackendRequestTimerResolution();
    GameInput Inputs[2] = {};
    StepClock Clock;
    StartStepClock(&Clock, BackendReadCounter(), Frequency);
    Running = true;
    while (Running)
    {
        PrepareFrameInput(&Inputs[0], &Inputs[1], 1.0f);
        BackendPumpMessages(&Inputs[0]);
        TakeDueSteps(&Clock, BackendReadCounter());
        RecordFrameStart(Meter);
        glViewport(0, 0, (GLsizei)ClientWidth, (GLsizei)ClientHeight);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
        WaitUntilStepDue(&Clock, Frequency, SleepIsGranular);
        BackendSwapBuffers();
        RecordFramePresent(Meter);
    }
    CloseLogFile();
    return 0;
}
