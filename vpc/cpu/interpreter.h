// The interpreter: the instruction groups' layers (state, addressing, control transfer,
// arithmetic, strings, the 0F page, the block runner) topped by the opcode dispatch.
#ifndef VORK_VPC_CPU_INTERPRETER_H_
#define VORK_VPC_CPU_INTERPRETER_H_

#include <cstdint>

#include "vpc/cpu/block_runner.h"
#include "vpc/cpu/clocks.h"

namespace vpc::interp {

class Interpreter : public BlockRunner {
 public:
  using BlockRunner::BlockRunner;

  // Everything the loop calls is inlined into it, so that IP, FLAGS and the decoding
  // state stay in host registers. kLimitFaults: the model raises INT 0Dh at the end of
  // a segment (the 286 and 386).
  template <bool kLimitFaults, bool kWide>
  [[gnu::always_inline]] inline uint64_t Run(uint64_t max_instructions, bool stepping);
  // A run of a model with limit faults, which enters INT 0Dh for each.
  static uint64_t RunWithLimitFaults(Cpu& cpu, uint64_t max_instructions, bool stepping);

 private:
  template <bool kLimitFaults, bool kWide>
  [[gnu::always_inline]] inline uint64_t Loop(uint64_t max_instructions, bool stepping);
  // The loop itself.
  template <bool kLimitFaults, bool kWide>
  [[gnu::always_inline]] inline void Steps(uint64_t& remaining, uint64_t& budget, bool stepping);
  [[gnu::always_inline]] inline bool FinishStep(uint8_t after, uint64_t& remaining,
                                                uint64_t& budget, bool stepping);

  // What an instruction run on an interpreter of its own hands back to the loop.
  struct Sized {
    uint8_t after;
    uint64_t remaining;
  };
  // One instruction with its clocks counted (Cpu::CountClocks), on an interpreter of its
  // own that takes `live` over from the loop's and hands it back, out of the loop's way.
  template <bool kWide>
  [[gnu::noinline]] static Sized CountedOn(Cpu& cpu, Live& live, uint16_t start_ip, uint8_t after,
                                           uint64_t remaining, bool stepping);

  // One instruction of the one-byte page with operand size V and address size A (each
  // uint16_t, or uint32_t under the 386's 66h and 67h prefixes), its prefixes included.
  // `after` collects what it leaves for the end of the step.
  // Where an instruction runs: in a narrow loop, where the first 32-bit operand runs on
  // an interpreter of its own and ends the run with kWiden; in the 386's wide loop,
  // which runs them in place; or on an interpreter of its own (DispatchSized), which
  // hands them to another.
  static constexpr uint8_t kInNarrowLoop = 0;
  static constexpr uint8_t kInWideLoop = 1;
  static constexpr uint8_t kOnItsOwn = 2;
  template <typename V, typename A, uint8_t kWhere>
  [[gnu::always_inline]] inline void Dispatch(uint16_t start_ip, uint8_t seg, uint8_t rep,
                                              uint8_t& after, uint64_t& remaining, bool stepping);
  // The rest of an instruction after a size prefix, and the 0F page, each on an
  // interpreter of its own made from the committed registers: out of the loop, and
  // without the loop's interpreter escaping, so that 16-bit code keeps its state in
  // host registers and does not pay for the 386's forms.
  // DispatchSized from the loop's interpreter: its state goes over and comes back.
  template <typename V, typename A>
  [[gnu::always_inline]] void OnItsOwn(uint16_t start_ip, uint8_t seg, uint8_t rep, uint8_t& after,
                                       uint64_t& remaining, bool stepping) {
    Commit();
    const Sized sized = DispatchSized<V, A>(cpu_, start_ip, seg, rep, after, remaining, stepping);
    Reload();
    after = sized.after;
    remaining = sized.remaining;
  }
  template <typename V, typename A>
  [[gnu::noinline]] static Sized DispatchSized(Cpu& cpu, uint16_t start_ip, uint8_t seg,
                                               uint8_t rep, uint8_t after, uint64_t remaining,
                                               bool stepping);
  // The ALU forms with operand size V, the operation from the opcode's bits 3-5: op Ev,Gv
  // (opcode bits 0-2 = 1), op Gv,Ev (3) and op eAX,Iv (5). The wide loop runs its 32-bit
  // forms here.
  template <typename V, typename A>
  [[gnu::always_inline]] void AluByOpcode(uint8_t opcode, uint8_t seg) {
    const uint8_t op = (opcode >> 3) & 7;
    const bool writes = op != 7;  // CMP
    if ((opcode & 7) == 5) {
      const V result = AluByNumber<V>(op, Reg<V>(kAX), FetchImm<V>());
      if (writes) SetReg<V>(kAX, result);
      return;
    }
    const uint8_t modrm = Fetch8();
    const uint8_t reg = (modrm >> 3) & 7;
    if ((opcode & 7) == 3) {
      const V value = ReadRm<V, A>(modrm, seg);
      const V result = AluByNumber<V>(op, Reg<V>(reg), value);
      if (writes) SetReg<V>(reg, result);
    } else if (modrm >= 0xC0) {
      const V result = AluByNumber<V>(op, Reg<V>(modrm & 7), Reg<V>(reg));
      if (writes) SetReg<V>(modrm & 7, result);
    } else {
      const AddressOf<A> a = MemoryAddress<A>(modrm, seg);
      const V result = AluByNumber<V>(op, Load<V>(a.segment, a.offset), Reg<V>(reg));
      if (writes) Store<V>(a.segment, a.offset, result);
    }
  }

  // INT 6 and the single-step trap out of the loops' code, on an interpreter of its own
  // that takes the state over and hands it back: entering an interrupt is long and rare.
  [[gnu::always_inline]] void InvalidOpcode(uint16_t start_ip) {
    ip_ = start_ip;
    InterruptAside(kInvalidOpcodeVector);
  }
  [[gnu::always_inline]] void InterruptAside(uint8_t vector) {
    Live live = Export();
    InterruptOn(cpu_, live, vector);
    Import(live);
  }
  [[gnu::noinline, gnu::cold]] static void InterruptOn(Cpu& cpu, Live& live, uint8_t vector);

  // The instructions seldom run, after the opcode and its prefixes, on an interpreter of
  // its own (RestOn) that takes `live` over from the loop's and hands it back, as the
  // block runner does: the code segment's edge copy and the lazy flags go across as
  // they stand.
  template <typename V, typename A>
  [[gnu::always_inline]] inline void Rest(uint8_t opcode, uint16_t start_ip, uint8_t seg,
                                          uint8_t rep, uint8_t& after, uint64_t& remaining,
                                          bool stepping);
  template <typename V, typename A>
  [[gnu::noinline]] static Sized RestOn(Cpu& cpu, Live& live, uint8_t opcode, uint16_t start_ip,
                                        uint8_t seg, uint8_t rep, uint8_t after, uint64_t remaining,
                                        bool stepping);
  template <typename V, typename A>
  [[gnu::noinline]] static uint8_t Page0FOn(Cpu& cpu, uint8_t seg, uint16_t start_ip);
};

// One loop (Interpreter::Run) in a flattened function of its own, each made in a unit
// of its own (loop_*.cpp).
template <bool kLimitFaults, bool kWide>
uint64_t InterpretModel(Cpu& cpu, uint64_t max_instructions, bool stepping);

// Runs `cpu` with an interpreter made for this run. The interpreter is a local of one
// flattened function, so its fields can live in host registers.
uint64_t Interpret(Cpu& cpu, uint64_t max_instructions, bool stepping);

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_INTERPRETER_H_
