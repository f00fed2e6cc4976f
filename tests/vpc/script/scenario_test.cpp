#include "vpc/board/speed.h"
#include "vpc/script/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/pc.h"
#include "vpc/bios/video.h"
#include "vpc/picture/png.h"

namespace vpc::script {
namespace {

Scenario MustParse(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(Scenario::Parse(text, &scenario, &error)) << error;
  return scenario;
}

TEST(ScenarioParse, CommandsAndTheirArguments) {
  Scenario s = MustParse(
      "# a comment\n"
      "\n"
      "key Down Enter Alt-X Ctrl-C q 0x4B00\n"
      "text \"Hi \\\"you\\\"\"\n"
      "mouse 25 80\n"
      "press\n"
      "release\n"
      "wait\n"
      "dump screen.bin\n");
  const std::vector<Command>& c = s.commands();
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[0].keys, (std::vector<uint16_t>{0x5000, 0x1C0D, 0x2D00, 0x2E03, 0x1071, 0x4B00}));
  EXPECT_EQ(c[1].op, Op::kText);
  EXPECT_EQ(c[1].keys.size(), 8u);
  EXPECT_EQ(c[1].keys[3], 0x2822);  // the double quote, typed with Shift
  EXPECT_EQ(c[2].row, 25);
  EXPECT_EQ(c[2].column, 80);
  EXPECT_EQ(c[6].file, "screen.bin");
}

TEST(ScenarioParse, ABadLineFailsNamingIt) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"wait\nkey Sideways\n", "line 2: unknown key \"Sideways\""},
      {"key\n", "line 1: key wants at least one key name"},
      {"down\n", "line 1: down wants at least one key name"},
      {"up Sideways\n", "line 1: unknown key \"Sideways\""},
      {"text hello\n", "line 1: text wants one string in double quotes"},
      {"mouse 0 5\n", "line 1: mouse wants a row"},
      {"mouse 3\n", "line 1: mouse wants a row"},
      {"press hard\n", "line 1: press takes no arguments"},
      {"dump\n", "line 1: dump wants one file name"},
      {"record\n", "line 1: record wants one file name (FILE.wav) or stop"},
      {"speed\n", "line 1: speed wants one of xt, at"},
      {"speed warp\n", "line 1: speed wants one of xt, at"},
      {"\n\n\njump\n", "line 4: unknown command \"jump\""},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(Scenario::Parse(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
  }
}

// Form feeds and vertical tabs are blanks like spaces and tabs, wherever they stand.
TEST(ScenarioParse, EveryKindOfBlankSeparatesAndBlankLinesAreSkipped) {
  Scenario s = MustParse("\f\n\v\n \f\v\t\r\nkey\fDown\vEnter\f\ndump\va.bin\v\n");
  const std::vector<Command>& c = s.commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].line, 4);
  EXPECT_EQ(c[0].keys, (std::vector<uint16_t>{0x5000, 0x1C0D}));
  EXPECT_EQ(c[1].file, "a.bin");
}

// An error quotes the line, but never a byte that a terminal would act on.
TEST(ScenarioParse, ErrorsShowControlBytesEscaped) {
  Scenario s;
  std::string error;
  const char text[] = "wait\njump\x1b[2J\x9b\0x\n";
  ASSERT_FALSE(Scenario::Parse(std::string(text, sizeof text - 1), &s, &error));
  EXPECT_EQ(error, "line 2: unknown command \"jump\\x1B[2J\\x9B\\x00x\": jump\\x1B[2J\\x9B\\x00x");
  ASSERT_FALSE(Scenario::Parse("key " + std::string(300, 'Q') + "\n", &s, &error));
  EXPECT_LT(error.size(), 300u) << error;
  std::vector<uint8_t> dump(kDumpSize);
  EXPECT_FALSE(WriteDump(dump, "/no/such\x1b[2Jfolder/a.bin", &error));
  EXPECT_EQ(error, "cannot write the screen dump /no/such\\x1B[2Jfolder/a.bin");
}

TEST(ScenarioParse, DownAndUpNameTheKeysTheyHoldAndLetGo) {
  struct Case {
    const char* text;
    Op op;
    KeyStroke stroke;
  };
  const Case cases[] = {
      {"down LShift\n", Op::kKeyDown, {0x2A, false, Modifier::kNone}},
      {"down Shift\n", Op::kKeyDown, {0x2A, false, Modifier::kNone}},
      {"up RShift\n", Op::kKeyUp, {0x36, false, Modifier::kNone}},
      {"up RCtrl\n", Op::kKeyUp, {0x1D, true, Modifier::kNone}},
      {"down Alt\n", Op::kKeyDown, {0x38, false, Modifier::kNone}},
      {"down a\n", Op::kKeyDown, {0x1E, false, Modifier::kNone}},
      {"down Up\n", Op::kKeyDown, {0x48, true, Modifier::kNone}},
      {"down Space\n", Op::kKeyDown, {0x39, false, Modifier::kNone}},
      {"down Ctrl-C\n", Op::kKeyDown, {0x2E, false, Modifier::kCtrl}},
  };
  for (const Case& c : cases) {
    Scenario s = MustParse(c.text);
    ASSERT_EQ(s.commands().size(), 1u) << c.text;
    EXPECT_EQ(s.commands()[0].op, c.op) << c.text;
    EXPECT_EQ(s.commands()[0].strokes, std::vector<KeyStroke>{c.stroke}) << c.text;
  }
}

// A small interactive program: it echoes typed characters through the video BIOS,
// shows the mouse state in the top right corner and ends on Escape.
int EchoProgram() {
  pc::Regs r;
  for (;;) {
    r.ax = 0x0100;
    pc::Int(0x16, r);
    if (!r.zero()) {
      r.ax = 0x0000;
      pc::Int(0x16, r);
      if (r.al() == 0x1B) return 3;
      r.ax = static_cast<uint16_t>(0x0E00 | r.al());
      r.bx = 0;
      pc::Int(0x10, r);
      continue;
    }
    r.ax = 0x0003;
    pc::Int(0x33, r);
    uint16_t cell = static_cast<uint16_t>(0x4E00 | ((r.bx & 1) ? 'P' : 'u'));
    pc::PokeW(0xB800, 158, cell);
    pc::PokeW(0xB800, 156, static_cast<uint16_t>(0x4E00 | ('0' + r.dx / 8 % 10)));
  }
}

RunResult RunOn(Machine& m, const Scenario& scenario) {
  MachineScope scope(m);
  Runner runner(m, scenario);
  return runner.Run(EchoProgram);
}

const char kEchoScenario[] =
    "text \"hello\"\n"
    "dump a\n"
    "mouse 3 10\n"
    "press\n"
    "dump b\n"
    "release\n"
    "key Enter\n"
    "text \"x\"\n"
    "dump c\n";

TEST(ScenarioRun, InputLinesWaitForTheMachineAndDumpsShowTheScreen) {
  Machine m;
  RunResult result = RunOn(m, MustParse(kEchoScenario));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.program_ended);
  ASSERT_EQ(result.dumps.size(), 3u);
  const std::vector<uint8_t>& a = result.dumps[0];
  EXPECT_EQ(std::string(DumpText(a).substr(0, 5)), "hello");
  EXPECT_EQ(a[4000], 5);  // cursor column
  EXPECT_EQ(a[4001], 0);  // cursor row
  EXPECT_EQ(a[4002], 3);  // video mode
  EXPECT_EQ(result.dumps[1][158], 'P');
  EXPECT_EQ(result.dumps[1][156], '2');
  EXPECT_EQ(result.dumps[2][158], 'u');
  EXPECT_EQ(result.dumps[2][0], 'x');  // after Enter (CR), "x" went to column 0
}

TEST(ScenarioRun, TheSameScenarioGivesTheSameDumps) {
  Machine first, second;
  RunResult a = RunOn(first, MustParse(kEchoScenario));
  RunResult b = RunOn(second, MustParse(kEchoScenario));
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.dumps, b.dumps);
}

TEST(ScenarioRun, LinesAfterTheProgramEndedAreReportedOrDumpTheFinalScreen) {
  Machine m;
  RunResult result = RunOn(m, MustParse("text \"ab\"\nkey Esc\nkey q\ndump final\ntext \"z\"\n"));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.program_ended);
  EXPECT_EQ(result.exit_status, 3);
  ASSERT_EQ(result.not_reached.size(), 2u);
  EXPECT_EQ(result.not_reached[0], "line 3: key q: not reached, the program had ended");
  ASSERT_EQ(result.dumps.size(), 1u);
  EXPECT_EQ(result.dumps[0][0], 'a');
  EXPECT_EQ(result.dumps[0][2], 'b');
}

TEST(ScenarioRun, SpeedLinesSetTheSpeedWhereTheyStand) {
  Machine m;
  MachineScope scope(m);
  Runner runner(m, MustParse("speed xt\ntext \"a\"\nspeed 3000kips\ntext \"b\"\nkey Esc\n"));
  std::vector<std::string> seen;
  // The program notes the speed at each key it reads.
  RunResult result = runner.Run([&] {
    pc::Regs r;
    for (;;) {
      r.ax = 0x0000;
      pc::Int(0x16, r);
      seen.push_back(SpeedName(m.speed()));
      if (r.al() == 0x1B) return 0;
    }
  });
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(seen, (std::vector<std::string>{"xt", "3000kips", "3000kips"}));
}

TEST(ScenarioRun, AMachineThatNeverWaitsEndsWithAMessage) {
  Machine m;
  MachineScope scope(m);
  Runner runner(m, MustParse("key a\n"));
  runner.set_wait_limit_us(2000000);
  RunResult result = runner.Run([&] {
    // Busy without ever asking for input; the clock goes on.
    for (;;) {
      m.clock().AdvanceTo(m.clock().now_us() + 1000);
      m.ServiceEvents(false);
    }
    return 0;
  });
  EXPECT_FALSE(result.ok);
  EXPECT_NE(
      result.error.find("before line 1 (key a): the machine did not wait for input within 2 s"),
      std::string::npos)
      << result.error;
}

// A program's own endless loop and an interrupt handler that never returns, entered
// while the BIOS waits for a key (a mouse move ends one input wait, then the clock
// runs to the timer's tick), stop at the same bound with the same message.
TEST(ScenarioRun, AHandlerThatNeverReturnsStopsAtTheSameBoundAsAProgram) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;  // at 2000:0000
    bool hooked;                // INT 08h on cli; jmp $ at 2000:0010
    const char* at;             // where the processor is
  } cases[] = {
      {"jmp $", {0xFB, 0xEB, 0xFE}, false, "2000:0001"},
      {"INT 08h: cli; jmp $, under INT 16h",
       {0xFB, 0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFA},
       true,
       "2000:0011"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    MachineScope scope(m);
    Runner runner(m, MustParse("mouse 1 1\n"));
    runner.set_wait_limit_us(2000000);
    RunResult result = runner.Run([&] {
      constexpr uint16_t kSegment = 0x2000;
      for (size_t i = 0; i < c.code.size(); ++i)
        m.memory().Write8(kSegment, static_cast<uint16_t>(i), c.code[i]);
      const uint8_t handler[] = {0xFA, 0xEB, 0xFE};
      for (uint16_t i = 0; i < sizeof handler; ++i)
        m.memory().Write8(kSegment, static_cast<uint16_t>(0x10 + i), handler[i]);
      if (c.hooked) m.SetVector(0x08, kSegment, 0x10);
      Registers& r = m.cpu().regs();
      r.cs() = kSegment;
      r.ip = 0;
      bool never = false;
      m.RunUntil(never);
      return 0;
    });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("the machine did not wait for input within 2 s of machine time; "
                                "the processor was at " +
                                std::string(c.at)),
              std::string::npos)
        << result.error;
  }
}

TEST(ScenarioRun, DumpFilesInEveryLayout) {
  Machine m;
  std::string dir = ::testing::TempDir();
  MachineScope scope(m);
  Scenario s = MustParse("text \"ok\"\ndump screen.bin\ndump screen.txt\ndump screen.png\n");
  Runner runner(m, s, dir);
  RunResult result = runner.Run(EchoProgram);
  ASSERT_TRUE(result.ok) << result.error;
  std::ifstream bin(dir + "/screen.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(bin)), {});
  EXPECT_EQ(bytes.size(), kDumpSize);
  std::ifstream txt(dir + "/screen.txt");
  std::string first_line;
  std::getline(txt, first_line);
  EXPECT_EQ(first_line.substr(0, 3), "ok ");
  std::string line, last;
  while (std::getline(txt, line)) last = line;
  EXPECT_EQ(last, "cursor row 1 column 3, video mode 3");
  // The picture: 80x25 text in 9-dot cells, the "o" in light grey on black.
  picture::Frame frame;
  std::string error;
  ASSERT_TRUE(picture::ReadPng(dir + "/screen.png", &frame, &error)) << error;
  EXPECT_EQ(frame.width, 720);
  EXPECT_EQ(frame.height, 400);
  int grey = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x) grey += frame.Pixel(x, y) == 0xAAAAAAu;
  EXPECT_GT(grey, 10) << "the o of the first cell";
  EXPECT_EQ(frame.Pixel(719, 399), 0u);
}

TEST(ScenarioRun, APictureThatCannotBeWrittenStopsTheRunWithTheLine) {
  Machine m;
  MachineScope scope(m);
  Runner runner(m, MustParse("text \"ok\"\ndump no/such/folder/screen.png\n"),
                ::testing::TempDir());
  RunResult result = runner.Run(EchoProgram);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 2: cannot write"), std::string::npos) << result.error;
}

// Plays a tone for each key it reads, 1,193,182 / (40 x the key's character) Hz for five
// ticks of the BIOS clock, until Esc.
int BeepProgram() {
  for (;;) {
    pc::Regs r;
    r.ax = 0x0000;
    pc::Int(0x16, r);
    if (r.al() == 0x1B) return 0;
    const uint16_t count = static_cast<uint16_t>(40 * r.al());
    pc::Out(0x43, 0xB6);
    pc::Out(0x42, static_cast<uint8_t>(count));
    pc::Out(0x42, static_cast<uint8_t>(count >> 8));
    pc::Out(0x61, static_cast<uint8_t>(pc::In(0x61) | 3));
    r.ax = 0x0000;
    pc::Int(0x1A, r);
    const uint16_t start = r.dx;
    do {
      r.ax = 0x0000;
      pc::Int(0x1A, r);
    } while (static_cast<uint16_t>(r.dx - start) < 5);
    pc::Out(0x61, static_cast<uint8_t>(pc::In(0x61) & 0xFC));
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ScenarioRun, RecordCapturesTheSoundTheSameEveryTime) {
  const std::string dir = ::testing::TempDir();
  const Scenario s = MustParse(
      "key a\nrecord " + dir + "/one.wav\nkey b\nkey c\nrecord stop\nkey d\n"
      "record two.wav\nkey e\nkey Esc\n");
  std::string first[2], second[2];
  for (std::string* files : {first, second}) {
    Machine m;
    MachineScope scope(m);
    Runner runner(m, s, dir);
    RunResult result = runner.Run(BeepProgram);
    ASSERT_TRUE(result.ok) << result.error;
    files[0] = ReadBytes(dir + "/one.wav");
    files[1] = ReadBytes(dir + "/two.wav");
  }
  // Two tones of five ticks each (about 0.27 s): the capture holds them and no more.
  ASSERT_GT(first[0].size(), 44u + 4 * 48000 / 2);
  EXPECT_LT(first[0].size(), 44u + 4 * 48000 * 7 / 10);
  bool sound = false;
  for (size_t i = 44; i < first[0].size(); ++i) sound = sound || first[0][i] != 0;
  EXPECT_TRUE(sound);
  // The second capture ends where the program did.
  EXPECT_GT(second[1].size(), 44u + 4 * 48000 / 5);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[1], second[1]);
}

TEST(ScenarioRun, ARecordingThatCannotBeWrittenStopsTheRunWithTheLine) {
  Machine m;
  MachineScope scope(m);
  Runner runner(m, MustParse("text \"ok\"\nrecord no/such/folder/sound.wav\n"), ::testing::TempDir());
  RunResult result = runner.Run(EchoProgram);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 2: cannot write the sound capture"), std::string::npos)
      << result.error;
}

}  // namespace
}  // namespace vpc::script
