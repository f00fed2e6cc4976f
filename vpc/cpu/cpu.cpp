// The processor's public face: runs, single steps and interrupt entry, each through an
// interpreter made for the occasion.
#include "vpc/cpu/cpu.h"

#include "vpc/cpu/blocks.h"
#include "vpc/cpu/interpreter.h"
#include "vpc/cpu/model.h"
#include "vpc/cpu/x87.h"

namespace vpc {

std::optional<CpuModel> CpuModelFromName(std::string_view name) {
  for (size_t n = 0; n < interp::kModelNames.size(); ++n) {
    const interp::ModelNames& names = interp::kModelNames[n];
    if (name == names.part || name == names.usual || name == names.short_name) {
      return static_cast<CpuModel>(n);
    }
  }
  return std::nullopt;
}

const char* CpuModelName(CpuModel model) {
  return interp::NamesOf(model).usual;
}

Coprocessor CoprocessorOf(CpuModel model) {
  return interp::TraitsOf(model).coprocessor;
}

// FLAGS and the MSW start as the model has them after reset. A fitted 387 sets CR0.ET, as
// the BIOS finds it at power-on.
Cpu::Cpu(Memory& memory, CpuHost& host, CpuModel model, Coprocessor coprocessor)
    : memory_(memory), host_(host), model_(model), cr0_(interp::TraitsOf(model).reset_cr0) {
  const interp::CpuTraits& traits = interp::TraitsOf(model);
  regs_.flags = static_cast<uint16_t>((regs_.flags & traits.writable_flags) | traits.fixed_flags);
  const bool fitted =
      traits.coprocessor == Coprocessor::kBuiltIn ||
      (traits.coprocessor == Coprocessor::k387 && coprocessor != Coprocessor::kNone);
  if (fitted) {
    fpu_ = std::make_unique<x87::Unit>();
    cr0_ |= interp::kCr0Et;
  }
}

Cpu::~Cpu() = default;

// Inside one run the host's clocks may stand still: a program that times a loop with two
// reads must still see time pass, so each read is at least one clock after the last.
uint64_t Cpu::TimeStampCounter() {
  const uint64_t counted = host_.Clocks() + tsc_offset_;
  tsc_last_ = counted > tsc_last_ ? counted : tsc_last_ + 1;
  return tsc_last_;
}

void Cpu::SetTimeStampCounter(uint64_t value) {
  tsc_offset_ = value - host_.Clocks();
  tsc_last_ = value - 1;
}

uint8_t* Cpu::EdgeCode(Cpu& cpu) {
  if (!cpu.edge_code_) cpu.edge_code_ = std::make_unique<uint8_t[]>(0x10000);
  return cpu.edge_code_.get();
}

uint64_t Cpu::Run(uint64_t max_instructions, bool stepping) {
  if (halted_ || max_instructions == 0) return 0;
  // A Stop() ends the innermost run only: one made before this run started waits for
  // the run that was going on then.
  // The run's progress starts from the outer run's, as it stood when it entered this
  // one, and is the outer run's again afterwards.
  struct StopScope {
    Cpu& cpu;
    bool outer;
    uint64_t budget;
    uint64_t remaining;
    uint64_t base;
    uint64_t executed = 0;
    ~StopScope() {
      cpu.stop_ = outer;
      cpu.instructions_ += executed;
      cpu.run_budget_ = budget;
      cpu.run_remaining_ = remaining;
      cpu.run_base_ = base;
    }
  } scope{*this, stop_, run_budget_, run_remaining_, run_base_};
  stop_ = false;
  run_base_ = instructions_in_run();
  run_budget_ = max_instructions;
  run_remaining_ = max_instructions;
  // A single step runs without decoded blocks: they would not pay for themselves. Memory
  // may have changed since the last run: blocks are checked before they run.
  if (use_blocks_ && !stepping) {
    if (!blocks_) blocks_ = std::make_unique<interp::BlockCache>();
    ++blocks_->epoch;
  }
  scope.executed = interp::Interpret(*this, max_instructions, stepping);
  return scope.executed;
}

uint64_t Cpu::Execute(uint64_t max_instructions, uint64_t max_clocks) {
  // A run inside a trap handler has a limit of its own; the outer run's comes back.
  const uint64_t outer = clock_limit_;
  clock_limit_ = max_clocks > UINT64_MAX - clocks_ ? UINT64_MAX : clocks_ + max_clocks;
  const uint64_t executed = Run(max_instructions, false);
  clock_limit_ = outer;
  return executed;
}

uint64_t Cpu::Step() {
  return Run(1, true);
}

bool Cpu::HardwareInterrupt(uint8_t vector) {
  if (!regs_.flag(kFlagIF)) return false;
  EnterInterrupt(vector);
  return true;
}

void Cpu::EnterInterrupt(uint8_t vector) {
  interp::Interpreter interpreter(*this);
  interpreter.Interrupt(vector);
  // The interrupt's new IP and FLAGS live in the interpreter until they are written back.
  interpreter.Commit();
}

}  // namespace vpc
