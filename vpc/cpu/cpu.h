// The processor of the virtual PC: an 8086, 80186, 80286, 80386, 486 or Pentium in real
// mode.
#ifndef VORK_VPC_CPU_CPU_H_
#define VORK_VPC_CPU_CPU_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "vpc/core/memory.h"
#include "vpc/core/registers.h"

namespace vpc {

// k8086 runs every opcode as the recorded 8086 did, aliases included; k80186 adds the
// 80186 instructions in place of those aliases and raises INT 6 on an opcode it lacks.
// k80286 is the 286 in real mode (the 80186 set, its faults and the MSW); k80386 the
// 386 in real mode (32-bit registers and operands, FS and GS, the 0F page, CR0). k80486
// adds the 486's instructions, the AC flag and CPUID; kPentium the time-stamp counter,
// its MSR, CMPXCHG8B and CR4.
enum class CpuModel : uint8_t { k8086, k80186, k80286, k80386, k80486, kPentium };

// The numeric coprocessor: none, a 387 in the socket beside the processor, or a unit on
// the chip itself.
enum class Coprocessor : uint8_t { kNone, k387, kBuiltIn };

// The model a name such as "8086", "80186"/"186", "286"/"80286", "386"/"80386",
// "486"/"80486" or "pentium"/"586" stands for; nothing for any other name.
std::optional<CpuModel> CpuModelFromName(std::string_view name);
// The model's usual name: "8086", "80186", "286", "386", "486" or "pentium".
const char* CpuModelName(CpuModel model);
// The coprocessor the model can have: kNone, k387 (when one is fitted) or kBuiltIn.
Coprocessor CoprocessorOf(CpuModel model);

// The reserved trap instruction of the ROM stubs: FE 38 followed by a 16-bit service
// number. Executing it calls CpuHost::Trap with the service number; the stub's IRET
// follows it.
inline constexpr uint8_t kTrapOpcode = 0xFE;
inline constexpr uint8_t kTrapModrm = 0x38;

// Interrupt vectors the processor raises by itself.
inline constexpr uint8_t kDivideErrorVector = 0x00;
inline constexpr uint8_t kSingleStepVector = 0x01;
inline constexpr uint8_t kBoundVector = 0x05;
inline constexpr uint8_t kInvalidOpcodeVector = 0x06;
inline constexpr uint8_t kNoCoprocessorVector = 0x07;
inline constexpr uint8_t kSegmentOverrunVector = 0x0D;
// A coprocessor error where the PC routes it (IRQ 13, whose BIOS handler calls INT 02h),
// and where the processor reports it itself (CR0.NE).
inline constexpr uint8_t kCoprocessorErrorVector = 0x02;
inline constexpr uint8_t kNumericErrorVector = 0x10;

// What the processor needs from the machine around it.
class CpuHost {
 public:
  virtual ~CpuHost() = default;
  // A ROM stub's trap: the CPU's registers are current; the handler may change them.
  virtual void Trap(uint16_t service) = 0;
  virtual uint8_t PortIn8(uint16_t port) = 0;
  virtual void PortOut8(uint16_t port, uint8_t value) = 0;
  // A program asked for something the virtual PC does not do (setting PE to enter
  // protected mode). The instruction is refused; `what` says what and why.
  virtual void Unsupported(const char* what) { (void)what; }
  // The processor's clocks since reset, which the time-stamp counter counts: the
  // machine's time at the model's clock rate.
  virtual uint64_t Clocks() { return 0; }
  // The coprocessor's error output (FERR) has risen: an unmasked exception is pending
  // that the processor does not report itself (CR0.NE clear, or a 386 with its 387).
  virtual void CoprocessorError() {}
};

namespace x87 {
class Unit;
}

namespace interp {
class CoreState;
class TwoBytePage;
class BlockRunner;
class BlockCache;
class Interpreter;
}  // namespace interp

// GDTR and IDTR as LGDT/LIDT load them; real mode takes its vectors from 0 regardless.
struct DescriptorTable {
  uint32_t base = 0;
  uint16_t limit = 0;
};

class Cpu {
 public:
  // `coprocessor` fits a 387 on a model whose socket takes one (model.h); a model with the
  // unit on chip has it whatever is asked.
  Cpu(Memory& memory, CpuHost& host, CpuModel model, Coprocessor coprocessor = Coprocessor::kNone);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Registers& regs() { return regs_; }
  const Registers& regs() const { return regs_; }
  CpuModel model() const { return model_; }
  // The coprocessor, or nothing when there is none.
  x87::Unit* coprocessor() { return fpu_.get(); }

  // Runs until `max_instructions` have executed, the processor halts (HLT), or Stop()
  // was called (by a trap or port handler). A Stop() is consumed by the Execute that
  // returns because of it. Returns the number of instructions executed. Execute may be
  // entered again from inside a trap handler (a nested program run).
  // Each element of a repeated string instruction counts as an instruction; when the
  // budget ends inside one, IP is left on its first prefix and the next run resumes it,
  // as the chip does when an interrupt arrives between two elements.
  // With `max_clocks` the run also ends once the instructions counted that many clocks
  // (see clocks()): at the end of a decoded block, or of the instruction that reached it.
  uint64_t Execute(uint64_t max_instructions, uint64_t max_clocks = UINT64_MAX);
  void Stop() { stop_ = true; }

  // Executes one whole instruction, a repeated string instruction to its end, and
  // returns the instructions counted (0 when halted).
  uint64_t Step();

  // HLT state: set by HLT, cleared by an interrupt or ClearHalt.
  bool halted() const { return halted_; }
  void ClearHalt() { halted_ = false; }

  // A maskable hardware interrupt: taken only when IF is set (returns false otherwise).
  // Pushes FLAGS, CS, IP, clears IF and TF and jumps through the vector.
  bool HardwareInterrupt(uint8_t vector);
  // The interrupt controller's request line. While it is up, an instruction that sets IF
  // (STI after its one-instruction shadow, POPF, IRET) ends the run, so that the machine
  // takes the interrupt at that boundary.
  void SetInterruptRequest(bool requested) { interrupt_request_ = requested; }
  bool interrupt_request() const { return interrupt_request_; }
  // Enters an interrupt as INT n does, whatever IF says.
  void EnterInterrupt(uint8_t vector);

  // Whether runs use decoded blocks for the common instructions (the default). Without
  // them every instruction is fetched and decoded as it runs; the results are the same.
  void UseDecodedBlocks(bool use) { use_blocks_ = use; }

  // Instructions executed since the processor was made.
  uint64_t instructions() const { return instructions_; }
  // Instructions the runs going on (this run and those it was entered from) have
  // executed so far and not yet returned, counted up to the instruction that is
  // reaching a port or a trap: the part of a run that a read of the machine clock from
  // a port or trap handler adds to what the runs before returned. 0 between runs.
  uint64_t instructions_in_run() const {
    return run_base_ + (run_remaining_ < run_budget_ ? run_budget_ - run_remaining_ : 0);
  }

  // Clocks the instructions executed while CountClocks was on would have taken on the
  // model (clocks.h): decoded blocks add the sums made with the block, the interpreter
  // looks up the instructions it runs between them. Off, a run pays nothing for them.
  uint64_t clocks() const { return clocks_; }
  void CountClocks(bool count) { count_clocks_ = count; }
  bool counting_clocks() const { return count_clocks_; }

  // The 286's machine status word, the low half of the 386's CR0. Real mode only: PE
  // stays clear.
  uint32_t cr0() const { return cr0_; }
  // EFLAGS: FLAGS and above them the bits the model has (AC from the 486, ID where
  // CPUID is).
  uint32_t eflags() const { return regs_.flags | static_cast<uint32_t>(eflags_high_) << 16; }
  // The time-stamp counter as RDTSC reads it: the host's clocks from the last WRMSR on,
  // and never the same twice.
  uint64_t TimeStampCounter();
  void SetTimeStampCounter(uint64_t value);

 private:
  friend class interp::CoreState;
  friend class interp::TwoBytePage;
  friend class interp::BlockRunner;
  friend class interp::Interpreter;

  uint64_t Run(uint64_t max_instructions, bool stepping);
  // The edge copy of the code segment, made on first use: 64 KiB indexed by IP.
  [[gnu::noinline]] static uint8_t* EdgeCode(Cpu& cpu);

  Memory& memory_;
  CpuHost& host_;
  CpuModel model_;
  Registers regs_;
  bool stop_ = false;
  bool halted_ = false;
  bool interrupt_request_ = false;
  uint64_t instructions_ = 0;
  // The run going on: its budget, what was left of it at its last port access or trap
  // (the loops note it only there), and what the runs it was entered from had run.
  uint64_t run_budget_ = 0;
  uint64_t run_remaining_ = 0;
  uint64_t run_base_ = 0;
  uint64_t clocks_ = 0;
  uint64_t clock_limit_ = UINT64_MAX;
  bool count_clocks_ = false;
  uint32_t cr0_ = 0;
  std::unique_ptr<x87::Unit> fpu_;
  // The coprocessor's error has been reported for the exception pending now.
  bool fpu_error_reported_ = false;
  // CR2, CR3 and CR4 as MOV CRn stores them (index 2-4); nothing reads them.
  uint32_t control_[5] = {};
  // EFLAGS bits 16-31.
  uint16_t eflags_high_ = 0;
  // The counter is the host's clocks plus this; the last value read.
  uint64_t tsc_offset_ = 0;
  uint64_t tsc_last_ = 0;
  DescriptorTable gdt_;
  DescriptorTable idt_{0, 0x03FF};
  std::unique_ptr<uint8_t[]> edge_code_;
  // The decoded blocks of the code this processor has run, made on its first run.
  std::unique_ptr<interp::BlockCache> blocks_;
  bool use_blocks_ = true;
  // Where a run of a model with limit faults stood at the instruction that faulted:
  // the instructions left and the budget, as the loop counts them.
  uint64_t fault_remaining_ = 0;
  uint64_t fault_budget_ = 0;
  // The run moves to the 386's wide loop (fault_remaining_ says how much is left).
  bool widen_ = false;
  // A 32-bit operand instruction is running, and SP before it: pops of 32-bit values
  // can move SP before a limit fault, and the fault's handler puts it back, so that the
  // restarted instruction finds SP as it was.
  bool in_sized_ = false;
  uint16_t sized_sp_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_CPU_CPU_H_
