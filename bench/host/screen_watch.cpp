// Times a key to the screen change it makes, as a person sees it: the window's pixels
// are read over and over from the X server while a command (xdotool) sends the key; it
// prints the milliseconds from the command's start to the first and to the last change
// of the pixels, once they have stayed the same for the quiet time.
//   screen_watch WINDOW QUIET_MS LIMIT_MS COMMAND [ARG]...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A window that went away (its program ended) reads as nothing, not as the end.
int IgnoreError(Display* /*display*/, XErrorEvent* /*error*/) {
  return 0;
}

// The window's pixels now, or nothing when it cannot be read.
std::vector<char> Pixels(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<char> pixels(
      image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
  XDestroyImage(image);
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: screen_watch WINDOW QUIET_MS LIMIT_MS COMMAND [ARG]...\n");
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const double quiet_ms = std::atof(argv[2]);
  const double limit_ms = std::atof(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_watch: no X display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  std::vector<char> shown = Pixels(display, window);
  if (shown.empty()) {
    std::fprintf(stderr, "screen_watch: cannot read window %s\n", argv[1]);
    return 1;
  }
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  double first = -1, last = -1;
  for (;;) {
    const double now = MsSince(start);
    if (now > limit_ms || (last >= 0 && now - last > quiet_ms)) break;
    std::vector<char> pixels = Pixels(display, window);
    if (!pixels.empty() && pixels != shown) {
      if (first < 0) first = now;
      last = now;
      shown = std::move(pixels);
    }
    usleep(500);
  }
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(display);
  if (first < 0) {
    std::printf("none none\n");
    return 3;
  }
  std::printf("%.1f %.1f\n", first, last);
  return 0;
}
