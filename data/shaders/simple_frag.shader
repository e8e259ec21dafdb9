#version 140
// Shapes: the texel tinted by the command's colour (untextured shapes sample a
// white texel). The texture is always on unit 0, the sampler's default.
in vec2 fragTexCoord;
uniform sampler2D image;
uniform vec4 color;
out vec4 outColor;

void main()
{
    outColor = texture(image, fragTexCoord) * color;
}
