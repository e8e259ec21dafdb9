// gl_fixture.cpp - starts the GL world before the first test and stops it after the last.
#include "gl_fixture.h"

class GLEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        std::string Error;
        ASSERT_TRUE(StartGLWorld(GLWindowWidth, GLWindowHeight, &Error)) << Error;
    }
    void TearDown() override { StopGLWorld(); }
};

static ::testing::Environment *const TheEnvironment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);
