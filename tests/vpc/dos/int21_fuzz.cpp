// Random INT 21h sequences on a fresh machine, with the program's handle table written
// at random as a program may write it: entries, count and pointer (PSP:18h, 32h, 34h).
// Whatever the calls, the host must not crash or touch freed memory (the sanitizer build
// checks that), and the kernel's memory arena must stay intact.
//
// An input is read as a list of steps: a byte choosing the step, then the bytes its
// registers take. The bytes run out as zeros.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fuzz_driver.h"
#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Names that reach the interesting parts of the kernel: files on both drives, devices,
// folders, wildcards, climbing, the longest paths and one past them.
const std::string kLongPath = std::string(61 * 2, '.') + "A.TXT";
std::string NameFor(uint8_t choice, Input& input) {
  static const char* const kNames[] = {"A.TXT",
                                       "SUB\\B.TXT",
                                       "NEW.TXT",
                                       "Z:\\TEMP\\T",
                                       "Z:\\TEMP\\*.*",
                                       "CON",
                                       "NUL",
                                       "SUB",
                                       "*.*",
                                       "..\\X",
                                       "C:\\SUB\\..\\A.TXT",
                                       "Z:\\RET.COM",
                                       "AUX.TXT",
                                       "Z:\\COMMAND.COM",
                                       "SUB\\CON\\",
                                       "SUB\\*.?",
                                       "Z:\\TEMP",
                                       "CLOCK$",
                                       "C:\\",
                                       "Z:\\TEMP\\U",
                                       "\\SUB\\NEW2"};
  constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
  if (choice % (kCount + 3) < kCount) return kNames[choice % (kCount + 3)];
  if (choice % (kCount + 3) == kCount) {
    std::string dots;
    for (int i = 0; i < 61; ++i) dots += ".\\";
    return (choice & 0x80 ? "\\" : "") + dots + "A.TXT";
  }
  // A name of the input's own bytes.
  std::string name;
  size_t length = input.Byte() % 24;
  for (size_t i = 0; i < length; ++i) {
    char ch = static_cast<char>(input.Byte());
    if (ch == '\0') ch = 'x';
    name += ch;
  }
  return name;
}

// Runs the steps. `writes_anywhere`: the handle table was pointed elsewhere, or the
// program cut or freed its own memory block; then the kernel's handle services and the
// steps' own writes may land in memory the program no longer owns, as on DOS.
void RunSteps(testing::DosMachine& dos, Input& input, bool* writes_anywhere) {
  Memory& m = dos.machine.memory();
  uint16_t psp = dos.kernel->current_psp();
  // Where strings go: high in the program's segment, away from the PSP.
  constexpr uint16_t kNameAt = 0xE000, kSecondNameAt = 0xE100, kStringAt = 0x4000;
  constexpr uint16_t kFcbAt = 0xE300;
  auto put = [&](uint16_t at, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) {
      m.Write8(psp, static_cast<uint16_t>(at + i),
               i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
  };
  // DS and ES on the program's segment, which holds its PSP and the names.
  auto call = [&](uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di = 0) {
    return dos.Int21(ax, bx, cx, dx, 0, di);
  };
  auto handle = [&] { return static_cast<uint16_t>(input.Byte() % 24); };
  // A service on a name the input picks, at DS:DX.
  auto on_name = [&](uint16_t ax, uint16_t cx = 0) {
    put(kNameAt, NameFor(input.Byte(), input));
    call(ax, 0, cx, kNameAt);
  };

  for (int steps = 0; steps < 64 && !input.done(); ++steps) {
    uint8_t step = input.Byte();
    if (step >= 0xFC) {
      if (step < 0xFE) {
        // A hardware interrupt's vector on a handler that never returns (cli; jmp $, or
        // a halt with interrupts on): the next service that lets the interrupt in
        // enters it for native code.
        constexpr uint16_t kHandlerAt = 0xE200;
        const uint8_t cli_jmp[] = {0xFA, 0xEB, 0xFE, 0x90}, sti_hlt[] = {0xFB, 0xF4, 0xEB, 0xFD};
        const uint8_t* handler = step == 0xFC ? cli_jmp : sti_hlt;
        for (int i = 0; i < 4; ++i)
          m.Write8(psp, static_cast<uint16_t>(kHandlerAt + i), handler[i]);
        const uint8_t vector = static_cast<uint8_t>(0x08 + input.Byte() % 8);
        m.Write16(0, vector * 4u, kHandlerAt);
        m.Write16(0, vector * 4u + 2, psp);
        // The timer's next tick falls due, as it would while a program ran.
        dos.machine.clock().AdvanceTo(dos.machine.clock().now_us() + 60000);
        continue;
      }
      // A long string of teletype output (INT 10h AH=13h) on the bottom row of a mode
      // the input picks, control characters and all.
      static const uint8_t kModes[] = {0x03, 0x04, 0x06, 0x0D, 0x12, 0x13};
      Registers r = dos.machine.cpu().regs();
      r.ax() = kModes[input.Byte() % 6];
      dos.machine.CallInterrupt(0x10, r);
      const uint16_t length = input.Word() & 0x0FFF;
      for (uint16_t i = 0; i < length; ++i) {
        const uint8_t byte = input.Byte();
        m.Write8(psp, static_cast<uint16_t>(kStringAt + i), byte < 0x80 ? 0x0A : byte);
      }
      r = dos.machine.cpu().regs();
      r.ax() = static_cast<uint16_t>(0x1300 | (input.Byte() & 3));
      r.bx() = input.Byte();
      r.cx() = length;
      r.dx() = 0x1D00;
      r.es() = psp;
      r.bp() = kStringAt;
      dos.machine.CallInterrupt(0x10, r);
      continue;
    }
    switch (step % 32) {
      case 0: on_name(static_cast<uint16_t>(0x3D00 | (input.Byte() & 0x83))); break;
      case 1: on_name(0x3C00); break;
      case 2: on_name(0x5B00); break;
      case 3:
        put(kNameAt, input.Byte() & 1 ? "Z:\\TEMP\\" : "SUB");
        call(0x5A00, 0, 0, kNameAt);
        break;
      case 4: call(0x3E00, handle(), 0, 0); break;
      case 5: {
        uint16_t h = handle();
        call(0x3F00, h, input.Word() & 0x3FFF, input.Word());
        break;
      }
      case 6: {
        uint16_t h = handle();
        call(0x4000, h, input.Word() & 0x3FFF, input.Word());
        break;
      }
      case 7: {
        uint16_t h = handle();
        uint8_t origin = input.Byte() % 4;
        uint16_t high = input.Word();
        call(static_cast<uint16_t>(0x4200 | origin), h, high, input.Word());
        break;
      }
      case 8: call(0x4500, handle(), 0, 0); break;
      case 9: {
        uint16_t from = handle();
        call(0x4600, from, handle(), 0);
        break;
      }
      case 10: {
        uint8_t function = input.Byte() % 16;
        call(static_cast<uint16_t>(0x4400 | function), handle(), 0, input.Byte());
        break;
      }
      case 11: on_name(0x4100); break;
      case 12:
        put(kNameAt, NameFor(input.Byte(), input));
        put(kSecondNameAt, NameFor(input.Byte(), input));
        call(0x5600, 0, 0, kNameAt, kSecondNameAt);
        break;
      case 13: {
        put(kNameAt, NameFor(input.Byte(), input));
        uint8_t function = input.Byte() % 3;
        call(static_cast<uint16_t>(0x4300 | function), 0, input.Byte(), kNameAt);
        break;
      }
      case 14: {
        uint8_t attributes = input.Byte();
        on_name(0x4E00, attributes);
        break;
      }
      case 15: call(0x4F00, 0, 0, 0); break;
      case 16: call(0x1A00, 0, 0, input.Word()); break;
      case 17: {
        put(kNameAt, NameFor(input.Byte(), input));
        static const uint16_t kServices[] = {0x3900, 0x3A00, 0x3B00};
        call(kServices[input.Byte() % 3], 0, 0, kNameAt);
        break;
      }
      case 18: {
        // An entry of the handle table, as the PSP's pointer finds it now.
        uint8_t h = input.Byte() % 20;
        uint32_t jft =
            Linear(m.Read16(psp, psp::kHandlePointer + 2), m.Read16(psp, psp::kHandlePointer));
        m.Write8(jft + h, input.Byte());
        break;
      }
      case 19: m.Write16(psp, psp::kHandleCount, input.Word()); break;
      case 20: {
        // The table's pointer: into the PSP itself, the interrupt table, ROM, or anywhere.
        uint16_t offset = input.Word();
        static const uint16_t kSegments[] = {0, 0x0040, 0xF000, 0xFFFF};
        uint8_t pick = input.Byte();
        uint16_t segment = pick < 128 ? psp : pick < 192 ? kSegments[pick % 4] : input.Word();
        *writes_anywhere = true;
        m.Write16(psp, psp::kHandlePointer, offset);
        m.Write16(psp, psp::kHandlePointer + 2, segment);
        break;
      }
      case 21: {
        uint16_t h = handle();
        call(static_cast<uint16_t>(0x5700 | (input.Byte() % 3)), h, input.Word(), input.Word());
        break;
      }
      case 22: {
        // A child inherits the table as it is; the program is one nothing can change.
        static const char* const kPrograms[] = {"Z:\\RET.COM", "Z:\\COMMAND.COM"};
        const char* program = kPrograms[input.Byte() % 2];
        platform::DosExec(program, "", 0);
        break;
      }
      case 23: call(0x3600, 0, 0, input.Byte() % 28); break;
      case 24: call(0x4700, 0, 0, input.Byte() % 28); break;
      case 25: {
        // Character output through standard output, wherever it points now.
        call(0x0200, 0, 0, input.Byte());
        break;
      }
      case 26: call(0x4800, input.Word(), 0, 0); break;
      case 27:
      case 28: {
        // Memory blocks freed or resized by segment: the program's own, one near it, or
        // any at all.
        Registers r = dos.machine.cpu().regs();
        uint8_t pick = input.Byte();
        uint16_t near = static_cast<uint16_t>(psp + static_cast<int8_t>(input.Byte()));
        r.es() = pick < 64 ? psp : pick < 192 ? near : input.Word();
        r.ax() = step % 32 == 27 ? 0x4900 : 0x4A00;
        r.bx() = input.Word();
        if (r.es() == psp) *writes_anywhere = true;
        dos.machine.CallInterrupt(0x21, r);
        break;
      }
      case 29: {
        // An FCB service on a name parsed into an FCB (extended, now and then), with
        // record fields the input picks.
        static const uint8_t kFcbServices[] = {0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                               0x17, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28};
        const uint8_t function = kFcbServices[input.Byte() % sizeof kFcbServices];
        const bool extended = input.Byte() < 64;
        const uint16_t fcb = extended ? kFcbAt + 7 : kFcbAt;
        for (uint16_t i = 0; i < 0x30; ++i) m.Write8(psp, static_cast<uint16_t>(kFcbAt + i), 0);
        if (extended) {
          m.Write8(psp, kFcbAt, 0xFF);
          m.Write8(psp, kFcbAt + 6, input.Byte());
        }
        put(kNameAt, NameFor(input.Byte(), input));
        dos.Int21(static_cast<uint16_t>(0x2900 | (input.Byte() & 0x0F)), 0, 0, 0, kNameAt, fcb);
        put(kSecondNameAt, NameFor(input.Byte(), input));
        dos.Int21(0x2900, 0, 0, 0, kSecondNameAt, static_cast<uint16_t>(fcb + 0x10));
        m.Write16(psp, static_cast<uint16_t>(fcb + 0x0E), input.Byte() < 128 ? input.Word() : 0);
        m.Write32(Linear(psp, static_cast<uint16_t>(fcb + 0x21)),
                  static_cast<uint32_t>(input.Word()) << 8 | input.Byte());
        m.Write8(psp, static_cast<uint16_t>(fcb + 0x20), input.Byte());
        call(static_cast<uint16_t>(function << 8), 0, input.Byte(), kFcbAt);
        break;
      }
      case 30: {
        // Parsing and naming: 29h on the input's own bytes, truename, extended open.
        for (uint16_t i = 0; i < 24; ++i)
          m.Write8(psp, static_cast<uint16_t>(kNameAt + i), input.Byte());
        dos.Int21(static_cast<uint16_t>(0x2900 | input.Byte()), 0, 0, 0, kNameAt, kFcbAt);
        dos.Int21(0x6000, 0, 0, 0, kNameAt, kSecondNameAt);
        put(kNameAt, NameFor(input.Byte(), input));
        dos.Int21(0x6C00, input.Byte(), 0, input.Byte(), kNameAt);
        break;
      }
      case 31: {
        // The tables: country information, the code page's, drive parameters.
        // Not 22h and A2h, which capitalize up to a NUL that may lie past the stack.
        static const uint8_t kCountry[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                           0x07, 0x20, 0x21, 0x23, 0xA0, 0xA1};
        call(static_cast<uint16_t>(0x6500 | kCountry[input.Byte() % sizeof kCountry]), input.Word(),
             input.Byte(), kSecondNameAt, kSecondNameAt);
        call(static_cast<uint16_t>(0x3800 | input.Byte()), 0, 0, kSecondNameAt);
        call(0x3200, 0, 0, input.Byte() % 28);
        break;
      }
    }
  }
}

// No key ever comes, and a program may run for a fifth of a second of machine time: a
// handle table pointed into the interrupt table can send a service into wild code.
class FuzzHost : public HostLink {
 public:
  void WaitForInput(Machine&, uint64_t) override { throw MachineStop("waits for a key"); }
  void Pump(Machine& machine) override {
    if (machine.clock().now_us() > start_us_ + kLimitUs) throw MachineStop("runs too long");
  }
  void Start(Machine& machine) { start_us_ = machine.clock().now_us(); }

 private:
  static constexpr uint64_t kLimitUs = 200000;
  uint64_t start_us_ = 0;
};

}  // namespace
}  // namespace vpc::dos

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vpc::dos;
  FuzzHost host;
  testing::DosMachine dos;
  host.Start(dos.machine);
  dos.machine.SetHost(&host);
  dos.kernel->z_drive().SetCapacity(1 << 16);
  dos.kernel->z_drive().AddRootFile("RET.COM", {0xB8, 0x00, 0x4C, 0xCD, 0x21});
  dos.dir.Write("A.TXT", "hello");
  dos.dir.Write("SUB/B.TXT", "world");
  Input input(data, size);
  bool writes_anywhere = false;
  try {
    dos.kernel->StartNative("FUZZ.EXE", [&] {
      RunSteps(dos, input, &writes_anywhere);
      return 0;
    });
  } catch (const vpc::MachineStop&) {
    // A wait for a key that never comes, or a program that ran too long: the input ends.
  }
  if (!writes_anywhere && !dos.kernel->arena().Intact()) {
    std::fprintf(stderr, "the memory arena was damaged\n");
    std::abort();
  }
  return 0;
}
