#include "vpc/host/audio_out.h"

#ifdef VORK_HAVE_SDL_AUDIO
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

namespace vpc::host {

#ifdef VORK_HAVE_SDL_AUDIO

namespace {

constexpr int kBytesPerFrame = 4;

// The sound libraries under SDL (ALSA's above all) write their complaints to standard
// error, which is the PC's screen while the terminal is ours: they go nowhere meanwhile.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// SDL keeps some of what its audio allocated until SDL_Quit, so the last of its parts to
// go takes SDL with it.
void QuitAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace

bool AudioOut::Built() {
  return true;
}

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (initialised_) QuitAudio();
}

bool AudioOut::Open() {
  QuietStderr quiet;
  if (!initialised_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why_not_ = std::string("no sound device (") + SDL_GetError() + ")";
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
      return false;
    }
    initialised_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = kMixRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceFrames;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    why_not_ = std::string("no sound device (") + SDL_GetError() + ")";
    QuitAudio();
    initialised_ = false;
    return false;
  }
  QueueCushion();
  SDL_PauseAudioDevice(device_, 0);
  opened_ = true;
  return true;
}

void AudioOut::QueueCushion() {
  const std::vector<int16_t> cushion(static_cast<size_t>(kMixRateHz / 1000 * kCushionMs) * 2, 0);
  SDL_QueueAudio(device_, cushion.data(), static_cast<uint32_t>(cushion.size() * 2));
}

void AudioOut::Play(std::span<const int16_t> frames) {
  if (unavailable() || frames.empty()) return;
  if (device_ == 0 && !Open()) return;
  const size_t max_frames = static_cast<size_t>(kMixRateHz / 1000 * kMaxQueueMs);
  size_t queued = SDL_GetQueuedAudioSize(device_) / kBytesPerFrame;
  if (queued == 0) {
    // Behind the device, which ran dry: the cushion again, so that the frames of one
    // pump do not run out before the next pump's come.
    ++underruns_;
    QueueCushion();
    queued = SDL_GetQueuedAudioSize(device_) / kBytesPerFrame;
  }
  size_t count = frames.size() / 2;
  // Ahead of the device: the newest frames go in, the oldest of them are dropped.
  const size_t room = queued >= max_frames ? 0 : max_frames - queued;
  if (count > room) {
    dropped_ += count - room;
    frames = frames.subspan((count - room) * 2);
    count = room;
  }
  if (count > 0) SDL_QueueAudio(device_, frames.data(), static_cast<uint32_t>(count * kBytesPerFrame));
}

uint32_t AudioOut::queued_frames() const {
  return device_ == 0 ? 0 : SDL_GetQueuedAudioSize(device_) / kBytesPerFrame;
}

void AudioOut::Silent() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

#else

bool AudioOut::Built() {
  return false;
}

AudioOut::~AudioOut() = default;

uint32_t AudioOut::queued_frames() const {
  return 0;
}

void AudioOut::Play(std::span<const int16_t> frames) {
  if (!frames.empty() && why_not_.empty()) why_not_ = "built without sound output (SDL2)";
}

void AudioOut::Silent() {}

#endif

}  // namespace vpc::host
