# The Windows build (`make windows`, through cmake/mingw-w64.cmake): only the two
# deliverables and their data. Both are linked statically against the compiler's
# runtime, so build-windows/ holds everything the game needs on Windows:
# tarnwick.exe, korvel.dll and data/.

set(SRC ${CMAKE_SOURCE_DIR}/src)
# Keeps windows.h to its core and out of min/max.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)

# Debian's stb headers, seen as <stb/...> as in the Linux build, without letting
# the rest of the Linux system headers into a Windows build.
set(STB_INCLUDE ${CMAKE_BINARY_DIR}/stb_include)
file(MAKE_DIRECTORY ${STB_INCLUDE})
file(CREATE_LINK /usr/include/stb ${STB_INCLUDE}/stb SYMBOLIC)
include_directories(SYSTEM ${STB_INCLUDE})

add_library(korvel SHARED ${SRC}/korvel.cpp)
target_include_directories(korvel PRIVATE ${SRC})
target_compile_options(korvel PRIVATE -fno-exceptions -fno-rtti)
set_target_properties(korvel PROPERTIES PREFIX "" OUTPUT_NAME korvel
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A windowed program: no console comes up with it.
add_executable(tarnwick WIN32 ${SRC}/host_main.cpp)
target_include_directories(tarnwick PRIVATE ${SRC})
target_link_libraries(tarnwick PRIVATE opengl32 gdi32 user32 winmm ole32)
set_target_properties(tarnwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tarnwick korvel)

# The headless replay player, a console program.
add_executable(tarnwick-replay ${SRC}/host_replay_tool.cpp)
target_include_directories(tarnwick-replay PRIVATE ${SRC})
target_link_libraries(tarnwick-replay PRIVATE opengl32 gdi32 user32 winmm ole32)
set_target_properties(tarnwick-replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tarnwick-replay korvel)

# data/ as the Linux build prepared it (shaders, generated sounds and pictures,
# the font), without a log left by an earlier run.
add_custom_target(windows_data ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/data -DDESTINATION=${CMAKE_BINARY_DIR}/data
        -P ${CMAKE_SOURCE_DIR}/cmake/copy_windows_data.cmake
    COMMENT "Copying data/ into ${CMAKE_BINARY_DIR}")
