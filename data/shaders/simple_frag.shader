#version 140
// Shapes: the texel tinted by the command's colour. The texture is always on unit
// 0, the sampler's default. Shapes without a picture sample a white texel; the
// renderer also builds this shader with UNTEXTURED defined for them, so that they
// need no fetch (a white texel times the colour is the colour).
in vec2 fragTexCoord;
uniform sampler2D image;
uniform vec4 color;
out vec4 outColor;

void main()
{
#ifdef UNTEXTURED
    vec4 texel = vec4(1.0);
#else
    vec4 texel = texture(image, fragTexCoord);
#endif
    outColor = texel * color;
}
