// Masked drawing on the devices: 1,000 masked 64 x 64 blits a frame through the library's
// draw entry (the mask image read by the draw's own shader, in the same pass) with the whole
// library started on Direct3D 9 and then on Direct3D 11, and the same blits unmasked on each.
// The outside reference is the same work in a plain GL loop on the Direct3D 11 run's context:
// 1,000 textured 64 x 64 quads into a 640 x 480 target, each fragment dropped where the mask
// image (a second texture, read at the fragment's pixel) is not 0, all in one draw call. Each
// frame waits for its work with glFinish; the figures are medians of 15 frames, the masked and
// unmasked frames taken by turns. Printed: d3d9_vs_d3d11 (goal <= 1.5),
// masked_vs_unmasked on each (goal <= 3) and masked_vs_plain_gl on each. Run under a display
// with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "testkit/LibraryWindowJoin.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kBlits = 1000;
constexpr int kWidth = 640, kHeight = 480;

int BlitX(int i) { return (i * 37) % (kWidth - 64); }
int BlitY(int i) { return (i * 53) % (kHeight - 64); }
// The mask: 8 x 8 squares, every other one closed.
std::uint8_t MaskValue(int x, int y) { return ((x / 8 + y / 8) & 1) ? 255 : 0; }

bool StartOn(bool direct3D9) {
  zd_test::JoinLibraryWindowed(
      "/tmp/zd-mask-bench-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend, ConnectMaskScreenBackEnds});
  if (direct3D9) SelectDirect3D9NoEx();
  if (SetScreenSizeAndDepth(kWidth, kHeight, 32, 0) != 0 || LibraryStartUp() != 0) return false;
  return GetGraphicsApi() == (direct3D9 ? 1 : 2);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Seconds one frame of the blits takes.
double FrameSeconds(HandleValue graph, bool masked) {
  SetMaskScreenUse(masked ? 1 : 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlits; ++i) BlitGraph(BlitX(i), BlitY(i), graph, 0);
  Graphics_Backend_VertexBatch_Flush(0);
  glFinish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

GLuint CompileShader(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

// The plain GL loop: its own program, textures, buffer and target on the current context.
// The median seconds of a frame; a negative value when the program cannot be made.
double PlainGlFrameSeconds(int frames) {
  const char* vertexText =
      "#version 330 core\n"
      "layout(location = 0) in vec2 position;\n"
      "layout(location = 1) in vec2 uv;\n"
      "out vec2 texCoord;\n"
      "void main() {\n"
      "  texCoord = uv;\n"
      "  gl_Position = vec4(position.x / 320.0 - 1.0, position.y / 240.0 - 1.0, 0.0, 1.0);\n"
      "}\n";
  const char* pixelText =
      "#version 330 core\n"
      "in vec2 texCoord;\n"
      "out vec4 colour;\n"
      "uniform sampler2D picture;\n"
      "uniform sampler2D mask;\n"
      "void main() {\n"
      "  if (texelFetch(mask, ivec2(gl_FragCoord.xy), 0).r >= 0.5 / 255.0) discard;\n"
      "  colour = texture(picture, texCoord);\n"
      "}\n";
  GLint savedFramebuffer = 0, savedProgram = 0, savedArray = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFramebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);

  const GLuint program = glCreateProgram();
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexText), ps = CompileShader(GL_FRAGMENT_SHADER, pixelText);
  glAttachShader(program, vs);
  glAttachShader(program, ps);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glDeleteShader(vs);
  glDeleteShader(ps);
  if (!linked) {
    glDeleteProgram(program);
    return -1;
  }
  GLuint textures[3];
  glGenTextures(3, textures);
  std::vector<std::uint32_t> picture(64 * 64, 0xFF808080u);
  std::vector<std::uint8_t> mask(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) mask[std::size_t(y) * kWidth + x] = MaskValue(x, y);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kWidth, kHeight, 0, GL_RED, GL_UNSIGNED_BYTE, mask.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, textures[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2], 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "picture"), 0);
  glUniform1i(glGetUniformLocation(program, "mask"), 1);
  GLuint array = 0, buffer = 0;
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);

  std::vector<float> vertices(std::size_t(kBlits) * 24);
  std::vector<double> times;
  for (int f = 0; f < frames + 1; ++f) {
    const auto start = std::chrono::steady_clock::now();
    // Written each frame, as a batch is.
    float* v = vertices.data();
    for (int i = 0; i < kBlits; ++i) {
      const float x0 = float(BlitX(i)), y0 = float(BlitY(i)), x1 = x0 + 64, y1 = y0 + 64;
      const float quad[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                                {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
      for (const auto& corner : quad)
        for (float value : corner) *v++ = value;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, kBlits * 6);
    glFinish();
    // The first frame warms the program up.
    if (f > 0) times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double seconds = Median(times);

  glBindVertexArray(static_cast<GLuint>(savedArray));
  glDeleteVertexArrays(1, &array);
  glDeleteBuffers(1, &buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(3, textures);
  glUseProgram(static_cast<GLuint>(savedProgram));
  glDeleteProgram(program);
  return seconds;
}

struct Figures {
  double masked = 0, unmasked = 0, plainGl = -1;
};

bool Measure(bool direct3D9, int frames, Figures* out) {
  if (!StartOn(direct3D9)) return false;
  SetDrawTarget(-2);
  BaseImage image{};
  CreateXrgb8BaseImage(64, 64, &image);
  const HandleValue graph = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  AllocateMaskScreen();
  MaskScreen& mask = GetMaskScreen();
  for (int y = 0; y < mask.Height; ++y)
    for (int x = 0; x < mask.Width; ++x) mask.Buffer[y * mask.Pitch + x] = MaskValue(x, y);
  const RECT whole{0, 0, mask.Width, mask.Height};
  Graphics_Backend_MaskImage_UploadRect(&whole);
  FrameSeconds(graph, true);  // warm: shaders and textures made
  FrameSeconds(graph, false);
  // Masked and unmasked frames by turns, so that a busy machine weighs on both alike; the
  // medians.
  std::vector<double> masked, unmasked;
  for (int f = 0; f < frames; ++f) {
    masked.push_back(FrameSeconds(graph, true));
    unmasked.push_back(FrameSeconds(graph, false));
  }
  out->masked = Median(masked);
  out->unmasked = Median(unmasked);
  if (!direct3D9) out->plainGl = PlainGlFrameSeconds(frames);
  LibraryShutDown();
  ResetLibraryParts();
  ResetMaskScreenDeviceForTest();
  return true;
}

void BM_MaskedBlits(benchmark::State& state) {
  if (!ZdHasDisplay() || !ZdGpuAvailable()) {
    state.SkipWithError("no display with OpenGL 3.3 (run under xvfb-run)");
    return;
  }
  Figures nine, eleven;
  for (auto _ : state) {
    if (!Measure(true, 15, &nine) || !Measure(false, 15, &eleven)) {
      state.SkipWithError("the library did not start on both devices");
      return;
    }
    state.SetIterationTime(nine.masked);
  }
  state.counters["d3d9_masked_ms"] = nine.masked * 1000;
  state.counters["d3d11_masked_ms"] = eleven.masked * 1000;
  state.counters["d3d9_vs_d3d11"] = nine.masked / eleven.masked;
  state.counters["d3d9_masked_vs_unmasked"] = nine.masked / nine.unmasked;
  state.counters["d3d11_masked_vs_unmasked"] = eleven.masked / eleven.unmasked;
  if (eleven.plainGl > 0) {
    state.counters["plain_gl_ms"] = eleven.plainGl * 1000;
    state.counters["d3d9_masked_vs_plain_gl"] = nine.masked / eleven.plainGl;
    state.counters["d3d11_masked_vs_plain_gl"] = eleven.masked / eleven.plainGl;
  }
}
BENCHMARK(BM_MaskedBlits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
