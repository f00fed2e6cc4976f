// The Sound Blaster's DSP and mixer chip as programs drive them through their ports,
// with DMA channels over a buffer and a clock the test moves.
#include "vpc/sound/blaster.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/vpc/sound/sound_fakes.h"
#include "vpc/sound/resampler.h"

namespace vpc {
namespace {

using testing::FakeChannel;
using testing::FakeDma;
using testing::FakeSoundBus;
using testing::FakeTime;

constexpr uint64_t kMs = 1000000;

// A card on fake wiring, with an interrupt handler that records when the line rose
// and acknowledges the way the program would (22Eh for 8-bit, 22Fh for 16-bit).
struct Card {
  FakeTime time;
  PortBus ports;
  FakeDma dma;
  FakeSoundBus bus;
  std::unique_ptr<SoundBlaster> sb;
  std::vector<uint64_t> rises;
  std::vector<int> lines;
  bool acknowledge = true;

  explicit Card(SoundCard card = SoundCard::kSb16) {
    sb = std::make_unique<SoundBlaster>(
        card, BlasterWiring{ports, time.scheduler, time.now(),
                            [this](int irq, bool high) {
                              if (!high) return;
                              rises.push_back(time.now_ns);
                              lines.push_back(irq);
                              if (!acknowledge) return;
                              // Which of the two it was, from the mixer's status.
                              ports.Out8(0x224, 0x82);
                              const uint8_t status = ports.In8(0x225);
                              if (sb->card() != SoundCard::kSb16 || (status & 1)) ports.In8(0x22E);
                              if (status & 2) ports.In8(0x22F);
                            },
                            &dma, &bus});
  }
  void Reset() {
    ports.Out8(0x226, 1);
    ports.Out8(0x226, 0);
  }
  void Dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) ports.Out8(0x22C, byte);
  }
  std::vector<uint8_t> Replies() {
    std::vector<uint8_t> out;
    while (ports.In8(0x22E) & 0x80) out.push_back(ports.In8(0x22A));
    return out;
  }
  std::vector<int16_t> Render(uint64_t until_ns) {
    time.AdvanceTo(until_ns);
    std::vector<int16_t> frames;
    sb->RenderUntil(until_ns, frames);
    return frames;
  }
};

TEST(BlasterDsp, ResetVersionAndTestCommandsOfEachModel) {
  struct Case {
    SoundCard card;
    uint8_t major, minor;
    bool mixer;
  };
  const Case cases[] = {{SoundCard::kSb2, 2, 1, false},
                        {SoundCard::kSbPro, 3, 2, true},
                        {SoundCard::kSb16, 4, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(SoundCardName(c.card));
    Card card(c.card);
    EXPECT_EQ(card.ports.In8(0x22E) & 0x80, 0) << "nothing to read before a reset";
    card.Reset();
    EXPECT_EQ(card.Replies(), std::vector<uint8_t>{0xAA});
    EXPECT_EQ(card.ports.In8(0x22C) & 0x80, 0) << "ready for a command";
    card.Dsp({0xE1, 0xE0, 0x5A, 0xE4, 0x3C, 0xE8, 0xD1, 0xD8, 0xD3, 0xD8, 0x20});
    EXPECT_EQ(card.Replies(),
              (std::vector<uint8_t>{c.major, c.minor, 0xA5, 0x3C, 0xFF, 0x00, 0x80}));
    card.ports.Out8(0x224, 0x22);
    EXPECT_EQ(card.ports.In8(0x224), c.mixer ? 0x22 : 0xFF);
  }
  // The 16's copyright string, NUL-ended.
  Card sb16;
  sb16.Dsp({0xE3});
  const std::vector<uint8_t> text = sb16.Replies();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(std::string(text.begin(), text.end() - 1),
            "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.");
  EXPECT_EQ(text.back(), 0);
  // Without a card every port is the empty bus.
  Card none(SoundCard::kNone);
  none.Reset();
  for (uint16_t port : {0x22A, 0x22C, 0x22E, 0x225, 0x388}) EXPECT_EQ(none.ports.In8(port), 0xFF);
}

TEST(BlasterDsp, AutoInitEightBitPlaysTheBufferInOrderWithAnInterruptEveryHalf) {
  Card card;
  FakeChannel& channel = card.dma.channels[1];
  for (int i = 0; i < 1000; ++i) channel.memory.push_back(static_cast<uint8_t>(i * 7));
  card.Reset();
  // 10,000 Hz (time constant 156), blocks of 500 bytes, auto-initialised.
  card.Dsp({0x40, 156, 0x48, 0xF3, 0x01, 0x1C});
  EXPECT_TRUE(card.sb->sounding());
  EXPECT_EQ(card.sb->sample_rate_hz(), 10000);
  const std::vector<int16_t> frames = card.Render(1000 * kMs);
  ASSERT_EQ(frames.size(), 2u * 10000);
  for (size_t i = 0; i < 10000; ++i) {
    const int16_t expected =
        static_cast<int16_t>((static_cast<uint8_t>((i % 1000) * 7) - 128) * 256);
    ASSERT_EQ(frames[2 * i], expected) << "frame " << i;
    ASSERT_EQ(frames[2 * i + 1], expected) << "frame " << i;
  }
  // Block ends every 50 ms exactly, on line 7.
  ASSERT_EQ(card.rises.size(), 20u);
  for (size_t k = 0; k < card.rises.size(); ++k) {
    EXPECT_EQ(card.rises[k], (k + 1) * 50 * kMs);
    EXPECT_EQ(card.lines[k], 7);
  }
  EXPECT_EQ(channel.moved, 10000u);
}

TEST(BlasterDsp, SixteenBitStereoTakesItsFramesFromTheHighChannel) {
  Card card;
  FakeChannel& channel = card.dma.channels[5];
  channel.is_sixteen = true;
  // 400 frames of left = 3i, right = -3i.
  for (int i = 0; i < 400; ++i) {
    for (int value : {3 * i, -3 * i}) {
      channel.memory.push_back(static_cast<uint8_t>(value & 0xFF));
      channel.memory.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
  }
  // 22,050 frames a second; B6h: 16-bit output, auto-init; 30h: stereo, signed; 400
  // samples (200 frames) a block.
  card.Dsp({0x41, 0x56, 0x22, 0xB6, 0x30, 0x8F, 0x01});
  EXPECT_EQ(card.sb->sample_rate_hz(), 22050);
  const std::vector<int16_t> frames = card.Render(1000 * kMs);
  ASSERT_EQ(frames.size(), 2u * 22050);
  for (size_t i = 0; i < 22050; ++i) {
    ASSERT_EQ(frames[2 * i], 3 * static_cast<int>(i % 400)) << i;
    ASSERT_EQ(frames[2 * i + 1], -3 * static_cast<int>(i % 400)) << i;
  }
  EXPECT_EQ(card.rises.size(), 22050u / 200);
  // Unsigned 16-bit mono through the same channel: 8000h is silence.
  Card mono;
  mono.dma.channels[5].is_sixteen = true;
  mono.dma.channels[5].memory = {0x00, 0x80, 0x00, 0xC0};
  mono.Dsp({0x41, 0x1F, 0x40, 0xB6, 0x00, 0x01, 0x00});
  const std::vector<int16_t> two = mono.Render(2 * 1000 * kMs / 8000);
  EXPECT_EQ(two, (std::vector<int16_t>{0, 0, 0x4000, 0x4000}));
}

TEST(BlasterDsp, SingleCyclePauseAndExitEndTransfersWhereTheProgramSaid) {
  // A single-cycle block: one interrupt, exactly its bytes, then the DAC holds.
  {
    Card card;
    card.dma.channels[1].memory.assign(4000, 0xC0);
    card.Dsp({0x40, 156, 0x14, 0xE7, 0x03});  // 1000 bytes at 10 kHz
    const std::vector<int16_t> frames = card.Render(500 * kMs);
    EXPECT_EQ(card.rises, std::vector<uint64_t>{100 * kMs});
    EXPECT_EQ(card.dma.channels[1].moved, 1000u);
    EXPECT_EQ(frames.back(), 0x4000);
  }
  // Paused 30 ms in its middle, the block ends 30 ms later.
  {
    Card card;
    card.dma.channels[1].memory.assign(4000, 0xC0);
    card.Dsp({0x40, 156, 0x14, 0xE7, 0x03});
    card.time.AdvanceTo(40 * kMs);
    card.Dsp({0xD0});
    card.time.AdvanceTo(70 * kMs);
    EXPECT_EQ(card.dma.channels[1].moved, 400u) << "nothing moves while paused";
    card.Dsp({0xD4});
    card.Render(500 * kMs);
    EXPECT_EQ(card.rises, std::vector<uint64_t>{130 * kMs});
  }
  // Told to exit auto-init, the transfer ends with the block it is in.
  {
    Card card;
    card.dma.channels[1].memory.assign(4000, 0xC0);
    card.Dsp({0x40, 156, 0x48, 0xE7, 0x03, 0x1C});
    card.time.AdvanceTo(150 * kMs);
    card.Dsp({0xDA});
    card.Render(1000 * kMs);
    EXPECT_EQ(card.rises, (std::vector<uint64_t>{100 * kMs, 200 * kMs}));
    EXPECT_EQ(card.dma.channels[1].moved, 2000u);
  }
  // An interrupt not acknowledged holds the line: the next block end makes no new edge.
  {
    Card card;
    card.acknowledge = false;
    card.dma.channels[1].memory.assign(4000, 0xC0);
    card.Dsp({0x40, 156, 0x48, 0xE7, 0x03, 0x1C});
    card.Render(350 * kMs);
    EXPECT_EQ(card.rises.size(), 1u);
    EXPECT_EQ(card.sb->interrupts_raised(), 3u);
    card.ports.In8(0x22E);
    card.Render(450 * kMs);
    EXPECT_EQ(card.rises.size(), 2u);
  }
}

// The DSP waits for its channel: a masked one holds the block up for as long as it is
// masked, and a channel that moves nothing (the wrong one, as a program's search for
// the card's channel tries) never ends it.
TEST(BlasterDsp, ATransferWaitsForItsChannel) {
  Card card;
  FakeChannel& channel = card.dma.channels[1];
  channel.memory.assign(4000, 0xC0);
  card.Dsp({0x40, 156, 0x14, 0xE7, 0x03});  // 1000 bytes at 10 kHz: 100 ms
  card.time.AdvanceTo(30 * kMs);
  channel.masked = true;
  card.time.AdvanceTo(80 * kMs);
  EXPECT_EQ(channel.moved, 300u);
  channel.masked = false;
  card.Render(500 * kMs);
  ASSERT_EQ(card.rises.size(), 1u);
  // Unmasked at 80 ms, the channel is heard at the DSP's next look, within 2 ms.
  EXPECT_GE(card.rises[0], 150 * kMs);
  EXPECT_LE(card.rises[0], 152 * kMs);
  EXPECT_EQ(channel.moved, 1000u);

  Card wrong;
  wrong.dma.channels[1].auto_init = false;
  wrong.Dsp({0x40, 156, 0x14, 0x0F, 0x00});
  wrong.Render(500 * kMs);
  EXPECT_TRUE(wrong.rises.empty());
  // The transfer's own silent form needs no channel.
  wrong.Reset();
  wrong.Dsp({0x80, 0x0F, 0x00});
  wrong.Render(600 * kMs);
  EXPECT_EQ(wrong.rises.size(), 1u);
}

TEST(BlasterDsp, RecordingWritesSilenceInTheFormatAsked) {
  struct Case {
    std::initializer_list<uint8_t> commands;
    int channel;
    std::vector<uint8_t> silence;
  };
  const Case cases[] = {
      {{0x40, 156, 0x24, 0x03, 0x00}, 1, {0x80, 0x80, 0x80, 0x80}},
      {{0x41, 0x1F, 0x40, 0xB8, 0x10, 0x01, 0x00}, 5, {0, 0, 0, 0}},
      {{0x41, 0x1F, 0x40, 0xB8, 0x00, 0x01, 0x00}, 5, {0x00, 0x80, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    Card card;
    card.dma.channels[c.channel].memory.assign(4, 0x55);
    card.dma.channels[c.channel].auto_init = false;
    card.Dsp(c.commands);
    card.Render(100 * kMs);
    EXPECT_EQ(card.dma.channels[c.channel].memory, c.silence);
    EXPECT_EQ(card.rises.size(), 1u);
  }
}

TEST(BlasterDsp, TheOlderCardsHearOnlyAResetInHighSpeedMode) {
  for (SoundCard model : {SoundCard::kSbPro, SoundCard::kSb16}) {
    Card card(model);
    card.dma.channels[1].memory.assign(100, 0x80);
    card.Dsp({0x40, 0xEA, 0x48, 0x31, 0x00, 0x90, 0xE1});
    EXPECT_EQ(card.Replies().size(), model == SoundCard::kSb16 ? 2u : 0u);
    card.Reset();
    card.Dsp({0xE1});
    const bool sb16 = model == SoundCard::kSb16;
    EXPECT_EQ(card.Replies(), (std::vector<uint8_t>{0xAA, uint8_t{sb16 ? uint8_t{4} : uint8_t{3}},
                                                    uint8_t{sb16 ? uint8_t{5} : uint8_t{2}}}));
  }
}

TEST(BlasterDsp, TheDirectDacHoldsEachSampleAndTheSpeakerGatesTheOlderCards) {
  Card pro(SoundCard::kSbPro);
  pro.Dsp({0x10, 0xC0});
  EXPECT_EQ(pro.Render(10 * kMs).back(), 0) << "speaker off after power-on";
  pro.Dsp({0xD1, 0x10, 0xC0});
  EXPECT_EQ(pro.Render(20 * kMs).back(), 0x4000);
  Card sb16;
  sb16.Dsp({0x10, 0x40});
  std::vector<int16_t> frames = sb16.Render(10 * kMs);
  EXPECT_EQ(frames.back(), -0x4000) << "the 16 plays whatever the speaker says";
  // Silent a while after the last sample.
  sb16.Render(700 * kMs);
  EXPECT_FALSE(sb16.sb->sounding());
}

TEST(BlasterDsp, AdpcmFormsDecodeFromTheirReferenceByte) {
  struct Case {
    uint8_t command;
    uint8_t data;
    std::vector<int> levels;
  };
  // Levels as the step rule gives them from 80h: up after the largest magnitude, down
  // after zero.
  const Case cases[] = {
      {0x75, 0x70, {135, 136}},            // 4-bit: +7, +0
      {0x77, 0x7C, {131, 124, 126}},       // 2.6-bit: +3, -3, +0
      {0x17, 0x5C, {129, 132, 126, 130}},  // 2-bit: +1, +1, -1, +0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Card card;
    card.dma.channels[1].memory = {0x80, c.data};
    card.dma.channels[1].auto_init = false;
    card.Dsp({0x40, 156, c.command, 0x01, 0x00});
    const std::vector<int16_t> frames = card.Render(c.levels.size() * kMs / 10);
    ASSERT_EQ(frames.size(), 2 * c.levels.size());
    for (size_t i = 0; i < c.levels.size(); ++i)
      EXPECT_EQ(frames[2 * i], (c.levels[i] - 128) * 256) << i;
  }
}

TEST(BlasterMixer, InterruptAndDmaSelectAndTheProRegistersOnTheSixteen) {
  Card card;
  card.ports.Out8(0x224, 0x80);
  EXPECT_EQ(card.ports.In8(0x225), 0x04) << "IRQ 7";
  card.ports.Out8(0x224, 0x81);
  EXPECT_EQ(card.ports.In8(0x225), 0x22) << "DMA 1 and 5";
  card.ports.Out8(0x224, 0x80);
  card.ports.Out8(0x225, 0x02);
  EXPECT_EQ(card.sb->irq(), 5);
  card.acknowledge = false;
  card.Dsp({0xF2});
  EXPECT_EQ(card.lines, std::vector<int>{5});
  card.ports.Out8(0x224, 0x82);
  EXPECT_EQ(card.ports.In8(0x225) & 3, 1);
  card.ports.In8(0x22E);
  EXPECT_EQ(card.ports.In8(0x225) & 3, 0);
  card.Dsp({0xF3});
  EXPECT_EQ(card.ports.In8(0x225) & 3, 2);
  card.ports.In8(0x22F);
  // The Pro's master volume lands in the 16's left and right registers.
  card.ports.Out8(0x224, 0x22);
  card.ports.Out8(0x225, 0x9F);
  card.ports.Out8(0x224, 0x30);
  EXPECT_EQ(card.ports.In8(0x225) >> 3, 0x13);
  card.ports.Out8(0x224, 0x31);
  EXPECT_EQ(card.ports.In8(0x225) >> 3, 0x1F);
  card.ports.Out8(0x224, 0x22);
  EXPECT_EQ(card.ports.In8(0x225), 0x9F);
  // DMA select moves the 8-bit transfers to channel 3.
  card.ports.Out8(0x224, 0x81);
  card.ports.Out8(0x225, 0x28);
  EXPECT_EQ(card.sb->dma8(), 3);
}

TEST(BlasterMixer, VolumesScaleTheDspFromTheTimeTheyAreSet) {
  Card card;
  card.Dsp({0x10, 0xC0});
  EXPECT_EQ(card.Render(10 * kMs).back(), 0x4000) << "full at power-on";
  card.ports.Out8(0x224, 0x32);  // voice left down 6 dB
  card.ports.Out8(0x225, 28 << 3);
  card.ports.Out8(0x224, 0x33);  // voice right off
  card.ports.Out8(0x225, 0);
  const std::vector<int16_t> frames = card.Render(20 * kMs);
  EXPECT_NEAR(frames[frames.size() - 2], 0x4000 / 2, 0x4000 / 50);
  EXPECT_EQ(frames.back(), 0);
  // A reset of the mixer chip gives its own defaults: -14 dB, twice.
  card.ports.Out8(0x224, 0x00);
  card.ports.Out8(0x225, 0x00);
  card.ports.Out8(0x224, 0x30);
  EXPECT_EQ(card.ports.In8(0x225), 0xC0);
  EXPECT_NEAR(card.Render(30 * kMs).back(), 0x4000 * 0.0398, 20);
}

TEST(BlasterCard, NamesAndTheBlasterVariable) {
  const SoundCard cards[] = {SoundCard::kNone, SoundCard::kSb2, SoundCard::kSbPro,
                             SoundCard::kSb16};
  for (SoundCard card : cards) EXPECT_EQ(ParseSoundCard(SoundCardName(card)), card);
  EXPECT_EQ(ParseSoundCard("adlib"), std::nullopt);
  EXPECT_EQ(BlasterVariable(SoundCard::kSb16), "A220 I7 D1 H5 T6");
  EXPECT_EQ(BlasterVariable(SoundCard::kSbPro), "A220 I7 D1 T4");
  EXPECT_EQ(BlasterVariable(SoundCard::kSb2), "A220 I7 D1 T3");
  EXPECT_EQ(BlasterVariable(SoundCard::kNone), "");
}

TEST(BlasterCard, TheFmChipAnswersAtTheCardsPortsAndAt388h) {
  if (!OplBuilt()) GTEST_SKIP() << "built without libadplug";
  Card sb16;
  ASSERT_NE(sb16.sb->opl(), nullptr);
  // The timer test through 228h/229h, read back at 388h and 220h.
  sb16.ports.Out8(0x228, 0x04);
  sb16.ports.Out8(0x229, 0x80);
  sb16.ports.Out8(0x228, 0x02);
  sb16.ports.Out8(0x229, 0xFF);
  sb16.ports.Out8(0x228, 0x04);
  sb16.ports.Out8(0x229, 0x21);
  sb16.time.now_ns += kOplTimer1StepNs;
  EXPECT_EQ(sb16.ports.In8(0x388), 0xC0);
  EXPECT_EQ(sb16.ports.In8(0x220), 0xC0);
  Card sb2(SoundCard::kSb2);
  EXPECT_EQ(sb2.ports.In8(0x388), 0x06);
  EXPECT_EQ(sb2.ports.In8(0x220), 0xFF) << "the 2.0 has its FM chip at 228h only";
  EXPECT_EQ(sb2.bus.sources.size(), 2u);
}

}  // namespace
}  // namespace vpc

namespace vpc {
namespace {

// The mixer wakes after a sleep and skips each source to where its filter starts, which
// may be before what a source already rendered (the port write that woke it): the next
// pull starts right there, with every frame after it.
TEST(BlasterSources, ASkipKeepsTheFramesRenderedPastIt) {
  Card card;
  card.Dsp({0x10, 0xC0});  // rendered to 10 ms, then the DAC goes up
  card.time.now_ns = 10 * kMs;
  card.Dsp({0x10, 0xC0});
  card.sb->SkipUntil(0, 8 * kMs);
  std::vector<int16_t> frames = card.Render(12 * kMs);
  EXPECT_EQ(frames.size(), 2 * (FramesBefore(12 * kMs, card.sb->sample_rate_hz()) -
                                FramesBefore(8 * kMs, card.sb->sample_rate_hz())));
  if (!OplBuilt()) return;
  Opl& opl = *card.sb->opl();
  card.time.now_ns = 20 * kMs;
  opl.Write(0, 0xB0);
  opl.Write(1, 0x32);
  opl.SkipUntil(0, 15 * kMs);
  frames.clear();
  opl.RenderUntil(25 * kMs, frames);
  EXPECT_EQ(frames.size(),
            2 * (FramesBefore(25 * kMs, kOplRateHz) - FramesBefore(15 * kMs, kOplRateHz)));
}

}  // namespace
}  // namespace vpc
