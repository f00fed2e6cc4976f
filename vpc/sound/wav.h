// A capture of the mix in a WAV file: 48 kHz, 16-bit, stereo, in machine time (the
// silence while the mixer sleeps is written too), so a headless run gives the same file
// every time. The header's lengths are filled in on Close and whenever the sound stops.
#ifndef VORK_VPC_SOUND_WAV_H_
#define VORK_VPC_SOUND_WAV_H_

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "vpc/core/sound.h"

namespace vpc {

class WavWriter final : public SoundSink {
 public:
  WavWriter() = default;
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) the file at `path`; a folder there, or a file that cannot be
  // written, gives false and a message naming it.
  bool Open(const std::string& path, std::string* error);
  // Finishes the file; false with a message when a write failed on the way.
  bool Close(std::string* error);
  bool open() const { return file_ != nullptr; }
  uint64_t frames() const { return frames_; }

  void Play(std::span<const int16_t> frames) override;
  void Silent() override;
  void Skip(uint64_t frames) override;

 private:
  void WriteHeader();

  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

// The 44-byte header of such a file holding `frames` frames.
std::string WavHeader(uint64_t frames);

}  // namespace vpc

#endif  // VORK_VPC_SOUND_WAV_H_
