// Figures of graphics modes in a terminal: an animated mode 13h screen at 30 frames a
// second, drawn by the frame renderer and sent in each form the terminal front end has.
// Two animations: a 32x32 sprite that moves over a still picture (a game), and a palette
// that turns every frame, which changes every pixel (an intro's colour cycling).
//
//   graphics_bench [FRAMES]     (default 300: ten seconds of animation)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vpc/bios/video.h"
#include "vpc/board/machine.h"
#include "vpc/devices/vga.h"
#include "vpc/host/graphics.h"
#include "vpc/picture/frame.h"

namespace {

constexpr int kFramesPerSecond = 30;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Picture(vpc::Machine& m) {
  vpc::Registers r;
  r.ax() = 0x0013;
  m.CallInterrupt(0x10, r);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      m.memory().Write8(vpc::kWindowBase + y * 320 + x, static_cast<uint8_t>(32 + (x + y) % 216));
}

void Step(vpc::Machine& m, bool palette, int frame) {
  if (palette) {
    // Rotate the 216 colours of the hue rings by one entry.
    m.ports().Out8(vpc::kDacWriteIndexPort, 32);
    for (int i = 0; i < 216; ++i) {
      int from = 32 + (i + frame) % 216;
      const uint8_t* c = m.vga().dac(from);
      uint8_t rgb[3] = {c[0], c[1], c[2]};
      for (uint8_t v : rgb) m.ports().Out8(vpc::kDacDataPort, v);
    }
    return;
  }
  int x0 = (frame * 4) % 288, y0 = 84 + (frame % 20);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      bool sprite = x >= x0 && x < x0 + 32 && y >= y0 && y < y0 + 32;
      m.memory().Write8(vpc::kWindowBase + y * 320 + x,
                        static_cast<uint8_t>(sprite ? 15 : 32 + (x + y) % 216));
    }
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (frames <= 0) frames = 300;
  struct Form {
    const char* name;
    vpc::host::GraphicsMode mode;
  };
  const Form forms[] = {{"kitty", vpc::host::GraphicsMode::kKitty},
                        {"sixel", vpc::host::GraphicsMode::kSixel},
                        {"blocks", vpc::host::GraphicsMode::kBlocks}};
  std::printf("%d frames of mode 13h, terminal 120x40 cells of 8x16 pixels, 30 frames a second\n",
              frames);
  std::printf("%-8s %-16s %12s %14s %16s\n", "form", "animation", "first bytes", "bytes/frame",
              "CPU ms/second");
  for (bool palette : {false, true}) {
    for (const Form& form : forms) {
      vpc::Machine m;
      Picture(m);
      vpc::host::GraphicsRenderer renderer(form.mode, vpc::host::ColourMode::kTrueColour);
      vpc::picture::Frame frame;
      std::string out;
      vpc::picture::RenderFrame(m, 0, &frame);
      renderer.Render(frame, 120, 40, 8, 16, &out);
      size_t first = out.size();
      uint64_t bytes = 0;
      double start = CpuSeconds();
      for (int i = 1; i <= frames; ++i) {
        Step(m, palette, i);
        out.clear();
        vpc::picture::RenderFrame(m, 0, &frame);
        renderer.Render(frame, 120, 40, 8, 16, &out);
        bytes += out.size();
      }
      double cpu = CpuSeconds() - start;
      std::printf("%-8s %-16s %12zu %14.0f %16.1f\n", form.name,
                  palette ? "palette cycle" : "moving sprite", first,
                  static_cast<double>(bytes) / frames, cpu * 1000.0 / frames * kFramesPerSecond);
    }
  }
  return 0;
}
