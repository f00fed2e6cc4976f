/*
 * Turns the mixer's 16-bit stereo frames into a WAV file whose header is written before its length
 * is known. Opening writes a header for zero frames, which holds the place in front of the
 * samples. Sound and skipped silence are then appended through one routine that counts frames, and
 * the header is rewritten from that count at each pause and at the close. Write failures on the
 * way are only remembered, and closing reports them.
 */
#include "vpc/sound/wav.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vpc {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
// A RIFF file's lengths are 32 bits: a longer capture keeps the largest it can say.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void Put16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value));
  out->push_back(static_cast<char>(value >> 8));
}

}  // namespace

// The first length counts all that follows it: 36 header bytes plus the samples. One second, 48000
// frames, gives 192000 data bytes and 192036 there. The cap keeps that sum within 32 bits.
std::string WavHeader(uint64_t frames) {
  const uint32_t data =
      static_cast<uint32_t>(std::min(frames * kChannels * kBytesPerSample, kMaxDataBytes));
  std::string out = "RIFF";
  Put32(&out, 36 + data);
  out += "WAVEfmt ";
  Put32(&out, 16);
  Put16(&out, 1);  // PCM
  Put16(&out, kChannels);
  Put32(&out, kMixRateHz);
  Put32(&out, kMixRateHz * kChannels * kBytesPerSample);
  Put16(&out, kChannels * kBytesPerSample);
  Put16(&out, 8 * kBytesPerSample);
  out += "data";
  Put32(&out, data);
  return out;
}

WavWriter::~WavWriter() {
  std::string ignored;
  Close(&ignored);
}

bool WavWriter::Open(const std::string& path, std::string* error) {
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = "cannot write the sound capture " + path + ": it is a folder";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write the sound capture " + path + ": " + std::strerror(errno);
    return false;
  }
  file_ = file;
  path_ = path;
  frames_ = 0;
  failed_ = false;
  WriteHeader();
  return true;
}

void WavWriter::WriteHeader() {
  const std::string header = WavHeader(frames_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file_) != header.size())
    failed_ = true;
  // Back to the end, or the next samples would overwrite the start of the file.
  std::fseek(file_, 0, SEEK_END);
}

void WavWriter::Play(std::span<const int16_t> frames) {
  if (file_ == nullptr) return;
  // Little-endian samples, whatever the host's order.
  std::vector<uint8_t> bytes(frames.size() * 2);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto sample = static_cast<uint16_t>(frames[i]);
    bytes[i * 2] = static_cast<uint8_t>(sample);
    bytes[i * 2 + 1] = static_cast<uint8_t>(sample >> 8);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  frames_ += frames.size() / kChannels;
}

// Silence goes through Play in pieces, so it counts as frames too: 10000 frames become 4096, 4096
// and 1808.
void WavWriter::Skip(uint64_t frames) {
  if (file_ == nullptr) return;
  static const std::vector<int16_t> kZeros(4096 * kChannels, 0);
  while (frames > 0) {
    const uint64_t piece = std::min<uint64_t>(frames, kZeros.size() / kChannels);
    Play(std::span<const int16_t>(kZeros.data(), static_cast<size_t>(piece * kChannels)));
    frames -= piece;
  }
}

void WavWriter::Silent() {
  if (file_ != nullptr) WriteHeader();
}

bool WavWriter::Close(std::string* error) {
  if (file_ == nullptr) return true;
  WriteHeader();
  // Buffered samples may reach the disk only here, so a failing fclose also counts as an
  // incomplete capture.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) {
    *error = "the sound capture " + path_ + " could not be written in full";
    return false;
  }
  return true;
}

}  // namespace vpc
