// The 8086 / 80186 processor of the virtual PC.
#ifndef VORK_VPC_CPU_CPU_H_
#define VORK_VPC_CPU_CPU_H_

#include <cstdint>

#include "vpc/machine/memory.h"
#include "vpc/machine/registers.h"

namespace vpc {

// k8086 runs every opcode as the recorded 8086 did, aliases included; k80186 adds the
// 80186 instructions in place of those aliases and raises INT 6 on an opcode it lacks.
enum class CpuModel : uint8_t { k8086, k80186 };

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

// What the processor needs from the machine around it.
class CpuHost {
 public:
  virtual ~CpuHost() = default;
  // A ROM stub's trap: the CPU's registers are current; the handler may change them.
  virtual void Trap(uint16_t service) = 0;
  virtual uint8_t PortIn8(uint16_t port) = 0;
  virtual void PortOut8(uint16_t port, uint8_t value) = 0;
};

class Interpreter;

class Cpu {
 public:
  Cpu(Memory& memory, CpuHost& host, CpuModel model);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Registers& regs() { return regs_; }
  const Registers& regs() const { return regs_; }
  CpuModel model() const { return model_; }

  // Runs until `max_instructions` have executed, the processor halts (HLT), or Stop()
  // was called (by a trap or port handler). A Stop() is consumed by the Execute that
  // returns because of it. Returns the number of instructions executed. Execute may be
  // entered again from inside a trap handler (a nested program run).
  // Each element of a repeated string instruction counts as an instruction; when the
  // budget ends inside one, IP is left on its first prefix and the next run resumes it,
  // as the chip does when an interrupt arrives between two elements.
  uint64_t Execute(uint64_t max_instructions);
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

  // Instructions executed since the processor was made.
  uint64_t instructions() const { return instructions_; }

 private:
  friend class Interpreter;

  uint64_t Run(uint64_t max_instructions, bool stepping);

  Memory& memory_;
  CpuHost& host_;
  CpuModel model_;
  Registers regs_;
  bool stop_ = false;
  bool halted_ = false;
  bool interrupt_request_ = false;
  uint64_t instructions_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_CPU_CPU_H_
