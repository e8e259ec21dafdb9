#version 140
// Glyphs: coverage from the atlas's one (red) channel goes into alpha, the colour
// comes from the command, so the blend lays the glyph over what is there.
in vec2 fragTexCoord;
uniform sampler2D atlas;
uniform vec4 color;
out vec4 outColor;

void main()
{
    float Coverage = texture(atlas, fragTexCoord).r;
    outColor = vec4(color.rgb, color.a * Coverage);
}
