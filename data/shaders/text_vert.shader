#version 140
// Glyph quads in font pixels; MVP as for the shapes (multiplied from the left).
in vec2 position;
in vec2 vertTexCoord;
uniform mat4 MVP;
out vec2 fragTexCoord;

void main()
{
    fragTexCoord = vertTexCoord;
    gl_Position = vec4(position, 0.0, 1.0) * MVP;
}
