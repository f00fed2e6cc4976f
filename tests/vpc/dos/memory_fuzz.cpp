// Random calls of the XMS and EMS drivers and of INT 15h's block move, with their move
// structures and descriptor tables written at random, on a machine with little extended
// memory. Whatever the arguments, the host must not touch memory outside the PC's (the
// sanitizer build checks that), and the pool's figures must stay whole.
//
// An input is a list of steps: a byte choosing the step, then the bytes its registers
// and structures take. The bytes run out as zeros.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz_driver.h"
#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/bios/system.h"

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
  uint32_t Dword() {
    uint32_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Values that reach the edges more often than random ones would: small numbers, the
// handles a run is likely to have, and the ends of segments, pages and memory.
uint32_t Pick(Input& in) {
  static const uint32_t kEdges[] = {0,        1,        2,          3,         0x3FFF,   0x4000,
                                    0x4001,   0xFFFF,   0x10000,    0xFFFFF,   0x100000, 0x10FFF0,
                                    0x1FFFFF, 0x200000, 0xFFFFFFFE, 0xFFFFFFFF};
  const uint8_t how = in.Byte();
  if (how < 0x80) return kEdges[how % 16];
  if (how < 0xC0) return in.Byte();
  return in.Dword();
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "memory fuzz: %s\n", what);
  std::abort();
}

}  // namespace
}  // namespace vpc::dos

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vpc;
  using namespace vpc::dos;
  MachineOptions options;
  options.memory_mb = 2;
  testing::DosMachine dos(options);
  Machine& machine = dos.machine;
  Xms& xms = *dos.kernel->xms();
  Ems& ems = *dos.kernel->ems();
  const uint16_t segment = dos.segment();
  const auto area = static_cast<uint16_t>(machine.transfer_area().offset);
  Input in(data, size);
  for (int steps = 0; !in.done() && steps < 64; ++steps) {
    Registers r = machine.cpu().regs();
    r.ds() = segment;
    r.es() = segment;
    r.si() = area;
    r.di() = static_cast<uint16_t>(area + 0x100);
    // The structure a move reads, at DS:SI.
    const auto fill = [&](int bytes) {
      for (int i = 0; i < bytes; i += 4) {
        machine.memory().Write32(SegmentAddress(segment, static_cast<uint16_t>(area + i)),
                                 Pick(in));
      }
    };
    const uint8_t step = in.Byte();
    switch (step % 8) {
      case 0:  // allocate, free, lock, resize an EMB
        r.ax() = static_cast<uint16_t>(
            (std::array<uint8_t, 6>{9, 0x0A, 0x0C, 0x0D, 0x0F, 0x89}[in.Byte() % 6]) << 8);
        r.SetReg32(kDX, Pick(in));
        r.SetReg32(kBX, Pick(in));
        xms.Call(r);
        break;
      case 1:  // an XMS move
        fill(16);
        r.ax() = 0x0B00;
        xms.Call(r);
        break;
      case 2:  // allocate, map, resize, free EMS pages
        r.ax() = static_cast<uint16_t>(
            (std::array<uint8_t, 6>{0x43, 0x44, 0x45, 0x51, 0x5A, 0x4C}[in.Byte() % 6]) << 8 |
            in.Byte() % 6);
        r.bx() = static_cast<uint16_t>(Pick(in));
        r.dx() = static_cast<uint16_t>(Pick(in) % 8);
        ems.Int67(r);
        break;
      case 3:  // an EMS move or exchange
        fill(20);
        r.ax() = static_cast<uint16_t>(0x5700 | (in.Byte() % 3));
        ems.Int67(r);
        break;
      case 4:  // map many, by position or segment, and the page map functions
        fill(32);
        r.ax() = static_cast<uint16_t>(
            (std::array<uint8_t, 4>{0x50, 0x4E, 0x4F, 0x47}[in.Byte() % 4]) << 8 | in.Byte() % 4);
        r.cx() = static_cast<uint16_t>(Pick(in));
        r.dx() = static_cast<uint16_t>(Pick(in) % 8);
        ems.Int67(r);
        break;
      case 5:  // INT 15h's block move with a table at ES:SI
        fill(48);
        r.ax() = 0x8700;
        r.cx() = static_cast<uint16_t>(Pick(in));
        machine.system_bios().Service(r);
        break;
      case 6:  // the A20 gate
        r.ax() = static_cast<uint16_t>(0x0300 + (in.Byte() % 5) * 0x100);
        xms.Call(r);
        break;
      default:  // a write through the frame, which maps must not lose track of
        machine.memory().Write8(SegmentAddress(0xE000, in.Word()), in.Byte());
        break;
    }
    const MemoryFigures figures = dos.kernel->memory_figures();
    Check(figures.xms_free_kb <= figures.xms_total_kb, "more XMS free than there is");
    Check(figures.xms_largest_kb <= figures.xms_free_kb, "a free block larger than all free");
    Check(figures.ems_free_pages <= figures.ems_total_pages, "more EMS free than there is");
    Check(machine.memory().size() == 2u << 20, "the memory changed size");
  }
  return 0;
}
