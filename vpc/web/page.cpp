/*
 * Carries calls from C++ to the JavaScript object Module.vorkPage, which must exist before the
 * first of them. Each function in vpc::web hands numbers and pointers to a small JavaScript body
 * that calls one method of that object. Pointers arrive there as offsets into the module's memory,
 * and C strings are decoded with UTF8ToString.
 */
#include "vpc/web/page.h"

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(int, PageTakeEventJs, (int32_t* fields, char* text, int text_size), {
  return Module.vorkPage.takeEvent(fields, text, text_size);
});
// EM_ASYNC_JS suspends the C++ stack until the awaited promise settles, which needs Asyncify or
// JSPI in the build. Other exported functions may run meanwhile.
EM_ASYNC_JS(void, PageWaitJs, (double timeout_ms), {
  await Module.vorkPage.wait(timeout_ms);
});
EM_ASYNC_JS(void, PageYieldJs, (), {
  await Module.vorkPage.nextFrame();
});
EM_JS(void, PageShowFrameJs, (const uint8_t* rgba, int width, int height, int first, int rows), {
  Module.vorkPage.showFrame(rgba, width, height, first, rows);
});
EM_JS(void, PageStatusJs, (int running, const char* message), {
  Module.vorkPage.status(running !== 0, UTF8ToString(message));
});
EM_JS(void, PageSpeedJs, (const char* note), {
  Module.vorkPage.speed(UTF8ToString(note));
});
EM_JS(void, PageSoundFramesJs, (const int16_t* samples, int frames), {
  Module.vorkPage.soundFrames(samples, frames);
});
EM_JS(void, PageSoundQuietJs, (), {
  Module.vorkPage.soundQuiet();
});
// clang-format on

constexpr int kCodeSize = 64;

}  // namespace

namespace vpc::web {

PageEvent PageTakeEvent() {
  // Zeroed first, so whatever the page leaves unwritten reads as 0 or as an empty text.
  int32_t fields[3] = {0, 0, 0};
  char text[kCodeSize] = {};
  PageEvent event;
  event.kind = static_cast<PageEventKind>(PageTakeEventJs(fields, text, kCodeSize));
  event.a = fields[0];
  event.b = fields[1];
  event.c = fields[2];
  event.text = text;
  return event;
}

void PageWait(double timeout_ms) {
  PageWaitJs(timeout_ms);
}
void PageYield() {
  PageYieldJs();
}
void PageShowFrame(const uint8_t* rgba, int width, int height, int first_row, int rows) {
  PageShowFrameJs(rgba, width, height, first_row, rows);
}
void PageStatus(bool running, const std::string& message) {
  PageStatusJs(running ? 1 : 0, message.c_str());
}
void PageSpeed(const std::string& note) {
  PageSpeedJs(note.c_str());
}
void PageSoundFrames(const int16_t* samples, size_t frames) {
  // The count is in stereo frames: 480 frames stand for 960 samples.
  PageSoundFramesJs(samples, static_cast<int>(frames));
}
void PageSoundQuiet() {
  PageSoundQuietJs();
}

}  // namespace vpc::web
