// Simple transfer: the source texel as it is.
in vec2 zdTex0;
in vec2 zdTex1;
out vec4 zdTarget;
uniform sampler2D Texture0;
void main() { zdTarget = texture(Texture0, zdTex0); }
