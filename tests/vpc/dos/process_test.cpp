// Program loading and running: .COM and MZ .EXE images, EXEC of a child, return codes,
// memory and handles given back, programs too big to load, and the ways a program is
// ended from outside (Ctrl-C, a break the host asks for, a key that never comes).
#include <gtest/gtest.h>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/bios/video.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

// MOV AX,4C00h; INT 21h
const std::string kExitCode("\xB8\x00\x4C\xCD\x21", 5);

// An MZ header of 32 bytes (no relocations) followed by `image` bytes of code.
std::string MzFile(uint16_t min_alloc, uint16_t max_alloc, const std::string& image) {
  std::string file(32, '\0');
  auto word = [&](size_t at, uint16_t v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>(v >> 8);
  };
  uint32_t size = 32 + static_cast<uint32_t>(image.size());
  file[0] = 'M';
  file[1] = 'Z';
  word(2, static_cast<uint16_t>(size % 512));
  word(4, static_cast<uint16_t>((size + 511) / 512));
  word(8, 2);
  word(0x0A, min_alloc);
  word(0x0C, max_alloc);
  word(0x0E, 0);
  word(0x10, 0x100);
  word(0x18, 0x1C);
  return file + image;
}

TEST(Programs, ComAndExeProgramsRunAndReturnTheirCodes) {
  struct Case {
    const char* program;
    const char* tail;
    int code;
    const char* console;
  };
  // The longest tail, 127 characters, fills the PSP to its end and arrives whole.
  const std::string longest_tail = " " + std::string(125, 'x') + "y";
  const std::string longest_console =
      "Hello from DOS\r\nthrough a handle!\r\n" + longest_tail + "\r\n";
  const Case cases[] = {
      {"HELLO.COM", " a b", 7, "Hello from DOS\r\nthrough a handle!\r\n a b\r\n"},
      {"HELLO.COM", longest_tail.c_str(), 7, longest_console.c_str()},
      {"EXECER.COM", "", 8, "Hello from DOS\r\nthrough a handle!\r\n one two\r\n"},
      {"RELOC.EXE", "", 3, "relocated\r\n"},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.AddProgram("hello.com", "HELLO.COM");
    dos.AddProgram("execer.com", "EXECER.COM");
    dos.AddProgram("reloc.exe", "RELOC.EXE");
    uint16_t largest = 0;
    dos.kernel->arena().Largest(&largest);
    EXPECT_EQ(dos.Run(std::string("C:\\") + c.program, c.tail), c.code) << c.program;
    EXPECT_EQ(dos.console, c.console) << c.program;
    // Everything the programs had is given back.
    uint16_t after = 0;
    dos.kernel->arena().Largest(&after);
    EXPECT_EQ(after, largest) << c.program;
    EXPECT_EQ(dos.kernel->open_files(), 3) << c.program;
    EXPECT_TRUE(dos.kernel->running().empty());
  }
}

TEST(Programs, AnyFileWithoutAnMzSignatureRunsAsACom) {
  DosMachine dos;
  dos.AddProgram("hello.com", "GAME1.CHR");
  EXPECT_EQ(dos.Run("GAME1.CHR"), 7);
  EXPECT_EQ(dos.console.substr(0, 14), "Hello from DOS");
}

TEST(Programs, FileServicesOfAProgramLeaveTheirEffects) {
  DosMachine dos;
  dos.AddProgram("fileio.com", "FILEIO.COM");
  EXPECT_EQ(dos.Run("FILEIO.COM"), 0);
  EXPECT_EQ(dos.dir.Read("DONE.TXT"), "written by FILEIO\r\n");
  EXPECT_FALSE(dos.dir.Exists("OUT.TXT"));
}

TEST(Programs, DirectVideoWritesLandInTheTextScreen) {
  for (Adapter adapter : {Adapter::kColour, Adapter::kMono}) {
    DosMachine dos(MachineOptions{.adapter = adapter});
    dos.AddProgram("video.com", "VIDEO.COM");
    ASSERT_EQ(dos.Run("VIDEO.COM"), 0);
    uint16_t segment = dos.machine.video().segment();
    std::string text;
    for (uint16_t i = 0; i < 5; ++i) {
      uint16_t cell = dos.machine.memory().Read16(segment, static_cast<uint16_t>(i * 2));
      text += static_cast<char>(cell & 0xFF);
      EXPECT_EQ(cell >> 8, 0x1E);
    }
    EXPECT_EQ(text, "VIDEO");
  }
}

TEST(Programs, ProgramsTooBigToFitAreRefusedWithError8) {
  struct Case {
    const char* what;
    std::string file;
    uint16_t error;
  };
  const Case cases[] = {
      {"a .COM over 65280 bytes", std::string(0xFF01, '\x90'), 8},
      {"an .EXE wanting more than there is", MzFile(0xF000, 0xFFFF, kExitCode), 8},
      {"an .EXE whose header claims more than the file", MzFile(0, 0xFFFF, "").substr(0, 20), 11},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.dir.Write("BIG.COM", c.file);
    uint16_t largest = 0;
    dos.kernel->arena().Largest(&largest);
    EXPECT_EQ(dos.Run("BIG.COM"), -1) << c.what;
    EXPECT_EQ(dos.exec_error, c.error) << c.what;
    uint16_t after = 0;
    dos.kernel->arena().Largest(&after);
    EXPECT_EQ(after, largest) << c.what;
  }
  DosMachine dos;
  EXPECT_EQ(dos.Run("NOSUCH.COM"), -1);
  EXPECT_EQ(dos.exec_error, 2);
}

TEST(Programs, AnExeGetsItsMinimumAndAtMostItsMaximum) {
  // MOV AX,[2]; MOV BX,DS; SUB AX,BX; MOV AH,4Ch; INT 21h: the size of its block, from
  // the top of memory in its PSP, as return code.
  const std::string size_code("\xA1\x02\x00\x8C\xDB\x29\xD8\xB4\x4C\xCD\x21", 11);
  DosMachine dos;
  dos.dir.Write("SMALL.EXE", MzFile(0x10, 0x20, size_code));
  // The PSP, one paragraph of image and the maximum of 20h paragraphs.
  EXPECT_EQ(dos.Run("SMALL.EXE"), 0x10 + 1 + 0x20);
}

TEST(Programs, KeysReachLineInputAndCtrlCEndsTheProgram) {
  // The keys go straight into the BIOS ring, as the keyboard interrupt leaves them.
  auto type = [](DosMachine& dos, const std::vector<uint16_t>& keys) {
    for (uint16_t key : keys) ASSERT_TRUE(dos.machine.keyboard().Store(key));
  };
  DosMachine dos;
  dos.AddProgram("keys.com", "KEYS.COM");
  type(dos, {*KeyCodeForChar('h'), *KeyCodeForChar('i'), *KeyCodeFor(NamedKey::kBackspace),
             *KeyCodeForChar('o'), *KeyCodeFor(NamedKey::kEnter), *KeyCodeForChar('z')});
  EXPECT_EQ(dos.Run("KEYS.COM"), 'z');
  EXPECT_EQ(dos.console, "hi\b \bo\r\r\nho");

  DosMachine broken;
  broken.AddProgram("keys.com", "KEYS.COM");
  type(broken, {*KeyCodeForChar('a'), *KeyCodeForCharWith('c', Modifier::kCtrl)});
  uint16_t code = 0xFFFF;
  broken.kernel->StartNative("TEST.EXE", [&] {
    platform::DosExec("KEYS.COM", "", 0);
    code = platform::DosReturnCode();
    return 0;
  });
  // Ended by Ctrl-C: type 1 in the high byte of the return code.
  EXPECT_EQ(code, 0x0100);
  EXPECT_EQ(broken.console, "a^C\r\n");
}

// A host that asks for a break once the machine has run for a while.
class BreakingHost : public HostLink {
 public:
  explicit BreakingHost(Kernel& kernel) : kernel_(kernel) {}
  void WaitForInput(Machine&, uint64_t) override {}
  void Pump(Machine& machine) override {
    if (machine.clock().now_us() > 500000) breaks_ += kernel_.RequestBreak() ? 1 : 0;
  }
  int breaks_ = 0;

 private:
  Kernel& kernel_;
};

TEST(Programs, AHungProgramIsEndedWhenTheHostAsksForABreak) {
  DosMachine dos;
  dos.AddProgram("hang.com", "HANG.COM");
  BreakingHost host(*dos.kernel);
  dos.machine.SetHost(&host);
  uint16_t code = 0;
  dos.kernel->StartNative("TEST.EXE", [&] {
    platform::DosResult result = platform::DosExec("HANG.COM", "", 0);
    EXPECT_TRUE(result.ok());
    code = platform::DosReturnCode();
    // With no DOS program running the request does nothing.
    EXPECT_FALSE(dos.kernel->RequestBreak());
    return 0;
  });
  dos.machine.SetHost(&dos.watchdog);
  EXPECT_EQ(code, 0x0100);
  EXPECT_EQ(dos.console, "^C\r\n");
  EXPECT_TRUE(dos.kernel->running().empty());
}

// An entry that leaves the keyboard or the interrupt controllers deaf, or a timer hook
// behind: when it ends, DOS puts back what the BIOS had, and a key typed at the front
// end's menus afterwards reaches INT 16h through IRQ 1 again.
TEST(Programs, AnEndedProgramLeavesTheKeyboardAndTheInterruptsAsTheBiosHadThem) {
  const struct {
    const char* what;
    char how;  // DEAF.COM's command tail
  } cases[] = {
      {"the keyboard disabled (ADh)", 'k'},
      {"command byte 44h", 'c'},
      {"every line masked", 'm'},
      {"IRQ 0 left without an EOI", 'e'},
      {"a timer hook that never returns, ended by the host's break", 't'},
      {"a timer hook left behind", 'h'},
      {"IRQ 8-15 masked, IRQ 13 left in service on both controllers", 's'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DosMachine dos;
    dos.AddProgram("deaf.com", "DEAF.COM");
    BreakingHost host(*dos.kernel);
    if (c.how == 't') dos.machine.SetHost(&host);
    const uint8_t mask = dos.machine.pic().imr();
    const uint8_t slave_mask = dos.machine.slave_pic().imr();
    const uint32_t timer_vector = dos.machine.memory().Read32(0x08 * 4);
    uint16_t key = 0;
    try {
      dos.kernel->StartNative("TEST.EXE", [&] {
        const char tail[] = {' ', c.how};
        EXPECT_TRUE(platform::DosExec("DEAF.COM", tail, 2).ok());
        dos.machine.SetHost(&dos.watchdog);
        TypeCode(dos.machine.keyboard_controller(), *KeyCodeForChar('q'));
        Registers r = dos.machine.cpu().regs();
        r.ax() = 0x0000;
        dos.machine.CallInterrupt(0x16, r);
        key = r.ax();
        return 0;
      });
    } catch (const MachineStop& stop) {
      ADD_FAILURE() << "the key never came: " << stop.what();
    }
    EXPECT_EQ(key & 0xFF, 'q');
    EXPECT_EQ(dos.machine.pic().isr(), 0);
    EXPECT_EQ(dos.machine.pic().imr(), mask);
    EXPECT_EQ(dos.machine.slave_pic().isr(), 0);
    EXPECT_EQ(dos.machine.slave_pic().imr(), slave_mask);
    EXPECT_EQ(dos.machine.keyboard_controller().command_byte(), kBiosCommandByte);
    EXPECT_FALSE(dos.machine.keyboard_controller().keyboard_disabled());
    EXPECT_EQ(dos.machine.memory().Read32(0x08 * 4), timer_vector);
  }
}

TEST(Programs, AWaitForAKeyThatCannotComeStopsTheMachine) {
  DosMachine dos;
  dos.AddProgram("keys.com", "KEYS.COM");
  EXPECT_THROW(dos.Run("KEYS.COM"), MachineStop);
  EXPECT_EQ(dos.kernel->current_psp(), dos.kernel->root_psp());
  EXPECT_TRUE(dos.kernel->running().empty());
}

// Faults end the program with a message on the console, and its parent goes on.
TEST(Programs, DivideAndInvalidOpcodeFaultsEndTheProgramWithTheirMessages) {
  struct Case {
    const char* program;
    CpuModel cpu;
    std::string tail;
    int code;
    std::string console;
  };
  const Case cases[] = {
      {"divide.com", CpuModel::k80186, "", 0xFF, "dividing\r\n\r\nDivide overflow\r\n"},
      {"divide.com", CpuModel::k8086, "", 0xFF, "dividing\r\n\r\nDivide overflow\r\n"},
      {"opcode.com", CpuModel::k80186, "", 0xFF,
       "\r\nInvalid opcode 0F 83 00 at 0000:0110: an instruction of the 80386, and this PC has "
       "an 80186\r\n"},
      {"opcode.com", CpuModel::k80186, " hook", 6, ""},
  };
  for (const Case& c : cases) {
    DosMachine dos(MachineOptions{.cpu = c.cpu});
    dos.AddProgram(c.program, "FAULT.COM");
    std::string what = std::string(c.program) + c.tail;
    EXPECT_EQ(dos.Run("FAULT.COM", c.tail), c.code) << what;
    // The program's segment varies with the kernel's memory; compare without it.
    std::string console = dos.console;
    size_t at = console.find(" at ");
    if (at != std::string::npos) console.replace(at + 4, 4, "0000");
    EXPECT_EQ(console, c.console) << what;
    EXPECT_TRUE(dos.kernel->running().empty()) << what;
  }
}

}  // namespace
}  // namespace vpc::dos
