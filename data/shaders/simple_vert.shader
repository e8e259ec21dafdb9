#version 140
// Shapes: the renderer hands MVP over in row-major storage for column vectors,
// which GLSL reads as its transpose, so the position multiplies from the left.
in vec2 position;
in vec2 vertTexCoord;
uniform mat4 MVP;
out vec2 fragTexCoord;

void main()
{
    fragTexCoord = vertTexCoord;
    gl_Position = vec4(position, 0.0, 1.0) * MVP;
}
