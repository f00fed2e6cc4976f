#include "tests/vpc/cpu/blocks_differential.h"

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/opcodes.h"

namespace vpc::testing {
namespace {

class QuietHost : public CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t port) override { return static_cast<uint8_t>(port * 7); }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

// The opcodes of the table: those of the one-byte page a block holds some form of, the
// prefixes and the rest, and the second bytes of the 0F forms a block holds.
struct OpcodeLists {
  std::vector<uint8_t> held;
  std::vector<uint8_t> prefixes;
  std::vector<uint8_t> others;
  std::vector<uint8_t> held_0f;
};

const OpcodeLists& Opcodes() {
  static const OpcodeLists lists = [] {
    OpcodeLists made;
    for (unsigned opcode = 0; opcode < 0x100; ++opcode) {
      bool held = false;
      bool prefix = false;
      bool held_0f = false;
      for (const interp::Opcode& row : interp::kOpcodes) {
        if (opcode + 0x0F00 >= row.code && opcode + 0x0F00 < row.code + row.count) {
          held_0f = held_0f || row.block.held();
        }
        if (opcode < row.code || opcode >= row.code + row.count) continue;
        held = held || row.block.held();
        prefix = prefix || (row.traits & interp::kPrefix) != 0;
      }
      auto& list = held ? made.held : prefix ? made.prefixes : made.others;
      list.push_back(static_cast<uint8_t>(opcode));
      if (held_0f) made.held_0f.push_back(static_cast<uint8_t>(opcode));
    }
    return made;
  }();
  return lists;
}

template <typename List>
uint8_t Pick(std::mt19937& random, const List& list) {
  return list[random() % list.size()];
}

// Mostly what a block holds, a prefix now and then, and a few it does not hold; on the
// 386 and later mostly under a size prefix, and often on the 0F page. Returns the bytes
// of the opcode.
std::vector<uint8_t> DrawOpcode(std::mt19937& random, bool is_386) {
  const OpcodeLists& lists = Opcodes();
  std::vector<uint8_t> bytes;
  if (is_386) {
    const uint32_t size = random() % 4;
    if (size == 0 || size == 2) bytes.push_back(0x66);
    if (size == 1 || size == 2) bytes.push_back(0x67);
    if (random() % 4 == 0) {
      bytes.push_back(0x0F);
      bytes.push_back(Pick(random, lists.held_0f));
      return bytes;
    }
  }
  const uint32_t pick = random() % 10;
  bytes.push_back(Pick(random, pick < 8 ? lists.held : pick == 8 ? lists.prefixes : lists.others));
  return bytes;
}

struct Machine {
  explicit Machine(CpuModel model) : cpu(memory, host, model) {}
  Memory memory;
  QuietHost host;
  Cpu cpu;
};

void Fill(std::mt19937& random, Machine& a, Machine& b, bool is_386) {
  // Random bytes everywhere, then code at CS:0000-FFFF: an opcode drawn from the table and
  // random bytes after it, which become its ModRM, SIB, displacement and immediate.
  Registers& r = a.cpu.regs();
  r.seg[kCS] = static_cast<uint16_t>(random() % 0xE000);
  for (uint32_t address = 0; address < kMemorySize; ++address) {
    a.memory.WriteRom8(address, static_cast<uint8_t>(random()));
  }
  // FFh is common among the bytes after an opcode, and registers are often near FFFF,
  // so that operands at the end of their segment come up.
  const uint32_t base = static_cast<uint32_t>(r.seg[kCS]) << 4;
  for (uint32_t offset = 0; offset < 0x10000;) {
    const std::vector<uint8_t> opcode = DrawOpcode(random, is_386);
    for (size_t i = 0; i < opcode.size(); ++i) {
      a.memory.WriteRom8((base + offset + i) & kAddressMask, opcode[i]);
    }
    offset += static_cast<uint32_t>(opcode.size());
    // After a size prefix or on the 0F page the bytes are written, half of them zero,
    // so that 32-bit displacements are small as often as not.
    const bool drawn = opcode.size() > 1;
    const uint32_t operands = random() % (drawn ? 7 : 4);
    for (uint32_t i = 0; i < operands; ++i) {
      const uint32_t at = (base + offset + i) & kAddressMask;
      if (random() % 6 == 0) {
        a.memory.WriteRom8(at, 0xFF);
      } else if (drawn) {
        a.memory.WriteRom8(at, random() % 2 == 0 ? 0 : static_cast<uint8_t>(random()));
      }
    }
    offset += operands;
  }
  // Interrupts and faults (the 286's and later chips' INT 0Dh at a segment's end above
  // all) enter the drawn code, not the random bytes elsewhere.
  for (uint32_t vector = 0; vector < 256; ++vector) {
    a.memory.WriteRom8(vector * 4, static_cast<uint8_t>(random()));
    a.memory.WriteRom8(vector * 4 + 1, static_cast<uint8_t>(random()));
    a.memory.WriteRom8(vector * 4 + 2, static_cast<uint8_t>(r.seg[kCS]));
    a.memory.WriteRom8(vector * 4 + 3, static_cast<uint8_t>(r.seg[kCS] >> 8));
  }
  for (uint16_t& reg : r.gp) {
    reg = static_cast<uint16_t>(random() % 4 == 0 ? 0xFFF0 + random() % 16 : random());
  }
  // Upper halves mostly clear, so that 32-bit addresses fall inside their segment, and
  // otherwise all ones or anything.
  for (uint16_t& high : r.gp_high) {
    const uint32_t pick = is_386 ? random() % 8 : 0;
    high = pick == 1 ? 0xFFFF : pick == 2 ? static_cast<uint16_t>(random()) : 0;
  }
  for (int seg : {kES, kSS, kDS, kFS, kGS}) {
    // Data often in the code segment, so that stores land on code.
    r.seg[seg] = (random() % 3 == 0) ? r.seg[kCS] : static_cast<uint16_t>(random());
  }
  r.ip = static_cast<uint16_t>(random());
  r.flags = static_cast<uint16_t>(random() & 0x0CD5);
  a.memory.SetWriteLimit(kRomBase);
  std::memcpy(b.memory.data(), a.memory.data(), kMemorySize);
  b.memory.SetWriteLimit(kRomBase);
  b.cpu.regs() = a.cpu.regs();
}

// What may differ: nothing. Memory is compared when `memory` says, as it takes longest.
std::string Difference(Machine& a, Machine& b, bool memory) {
  const Registers& x = a.cpu.regs();
  const Registers& y = b.cpu.regs();
  std::ostringstream out;
  out << std::hex;
  for (int i = 0; i < 8; ++i) {
    if (x.Reg32(static_cast<Reg16>(i)) != y.Reg32(static_cast<Reg16>(i))) {
      out << "register " << i << ": " << x.Reg32(static_cast<Reg16>(i)) << " with blocks, "
          << y.Reg32(static_cast<Reg16>(i)) << " without";
      return out.str();
    }
  }
  for (int i = 0; i < 6; ++i) {
    if (x.seg[i] != y.seg[i]) {
      out << "segment " << i << ": " << x.seg[i] << " with blocks, " << y.seg[i] << " without";
      return out.str();
    }
  }
  if (x.ip != y.ip || x.flags != y.flags) {
    out << "IP, FLAGS: " << x.ip << ", " << x.flags << " with blocks, " << y.ip << ", " << y.flags
        << " without";
    return out.str();
  }
  if (a.cpu.clocks() != b.cpu.clocks()) {
    out << std::dec << "clocks: " << a.cpu.clocks() << " with blocks, " << b.cpu.clocks()
        << " without";
    return out.str();
  }
  if (a.cpu.instructions() != b.cpu.instructions() || a.cpu.halted() != b.cpu.halted()) {
    out << std::dec << "instructions, halted: " << a.cpu.instructions() << ", " << a.cpu.halted()
        << " with blocks, " << b.cpu.instructions() << ", " << b.cpu.halted() << " without";
    return out.str();
  }
  if (memory) {
    for (uint32_t address = 0; address < kMemorySize; ++address) {
      if (a.memory.data()[address] != b.memory.data()[address]) {
        out << "memory at " << address << ": " << int{a.memory.data()[address]} << " with blocks, "
            << int{b.memory.data()[address]} << " without";
        return out.str();
      }
    }
  }
  return {};
}

}  // namespace

std::string RunBlocksDifferential(uint32_t seed, int slices, CpuModel model, bool count_clocks) {
  std::mt19937 random(seed);
  const bool is_386 = model >= CpuModel::k80386;
  Machine with(model);
  Machine without(model);
  without.cpu.UseDecodedBlocks(false);
  // Clocks, which blocks sum when they are made and the interpreter looks up for each
  // instruction.
  with.cpu.CountClocks(count_clocks);
  without.cpu.CountClocks(count_clocks);
  Fill(random, with, without, is_386);
  const uint16_t code_segment = with.cpu.regs().seg[kCS];
  for (int slice = 0; slice < slices; ++slice) {
    // Slices of every length, long ones most often, as the machine's are.
    const uint64_t budget = (random() % 4 == 0) ? 1 + random() % 8 : 1 + random() % 400;
    if (with.cpu.halted()) with.cpu.ClearHalt();
    if (without.cpu.halted()) without.cpu.ClearHalt();
    with.cpu.Execute(budget);
    without.cpu.Execute(budget);
    std::string difference = Difference(with, without, slice % 50 == 0);
    if (!difference.empty()) return "after slice " + std::to_string(slice) + ": " + difference;
    // A jump anywhere now and then, as far calls and interrupts bring; and back into the
    // drawn code soon after an interrupt or a far transfer has left it for the random
    // bytes elsewhere, which hold few of the 386's forms.
    // TF, which an IRET or POPF of random bytes sets half the time, runs every
    // instruction on its own: it is cleared most times it is found.
    if ((with.cpu.regs().flags & kFlagTF) && random() % 4 != 0) {
      for (Machine* machine : {&with, &without}) machine->cpu.regs().flags &= ~kFlagTF;
    }
    const bool elsewhere = with.cpu.regs().seg[kCS] != code_segment && random() % 4 == 0;
    if (random() % 10 == 0 || elsewhere) {
      const auto ip = static_cast<uint16_t>(random());
      for (Machine* machine : {&with, &without}) {
        machine->cpu.regs().ip = ip;
        machine->cpu.regs().seg[kCS] = code_segment;
      }
    }
  }
  std::string difference = Difference(with, without, true);
  return difference.empty() ? difference : "at the end: " + difference;
}

}  // namespace vpc::testing
