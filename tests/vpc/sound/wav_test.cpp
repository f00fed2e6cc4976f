// The WAV capture: its header says 48 kHz 16-bit stereo PCM and the length it holds,
// the silence the mixer slept through is in it, and a folder is never replaced by one.
#include "vpc/sound/wav.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vpc {
namespace {

// Binary mode prevents newline translation, and the stream-buffer iterators skip no white space. A
// file that cannot be opened gives an empty string, so it shows up as a failed size check in the
// test.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes from the last byte down to the first: 80 BB 00 00 gives 0xBB80, which is 48000. The cast to
// uint8_t keeps a byte of 80h or more from sign-extending where char is signed. The index is not
// checked, so the caller must first know that four bytes are there.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

class WavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("wav-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  // GoogleTest calls this even when an ASSERT has left the test early, so a failed test does not
  // keep its folder.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(WavTest, HoldsThePlayedAndTheSkippedFramesUnderAHeaderThatSaysSo) {
  const std::filesystem::path path = dir_ / "out.wav";
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path.string(), &error)) << error;
  const int16_t frames[] = {1, -2, 0x1234, -32768};
  wav.Play(frames);
  wav.Skip(3);
  wav.Silent();
  ASSERT_TRUE(wav.Close(&error)) << error;
  const std::string bytes = ReadAll(path);
  // Two played and three skipped frames at 4 bytes each make 20 bytes of data, and Silent adds
  // none. This is an ASSERT because the reads below index into the string.
  ASSERT_EQ(bytes.size(), 44u + 5 * 4);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(bytes, 4), 36u + 20);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(bytes, 20) & 0xFFFF, 1u);        // PCM
  EXPECT_EQ(Le32(bytes, 20) >> 16, 2u);           // stereo
  EXPECT_EQ(Le32(bytes, 24), 48000u);
  EXPECT_EQ(Le32(bytes, 28), 48000u * 4);
  EXPECT_EQ(Le32(bytes, 32), 4u | 16u << 16);     // 4 bytes a frame, 16 bits a sample
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(Le32(bytes, 40), 20u);
  // The explicit length of 8 is needed: without it the string would end at the first zero byte,
  // after \x01.
  EXPECT_EQ(bytes.substr(44, 8), std::string("\x01\x00\xfe\xff\x34\x12\x00\x80", 8));
  EXPECT_EQ(bytes.substr(52), std::string(12, '\0'));
}

TEST_F(WavTest, AFolderOrAMissingFolderIsRefusedWithItsName) {
  WavWriter wav;
  std::string error;
  EXPECT_FALSE(wav.Open(dir_.string(), &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
  error.clear();
  EXPECT_FALSE(wav.Open((dir_ / "no" / "such.wav").string(), &error));
  EXPECT_NE(error.find((dir_ / "no" / "such.wav").string()), std::string::npos) << error;
  EXPECT_FALSE(wav.open());
}

}  // namespace
}  // namespace vpc
