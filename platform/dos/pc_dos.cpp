// platform/pc.h on a real PC: a tiny-model .COM in real mode, built with g++ -m16. CS, DS,
// ES and SS all hold the program's one segment (the compiler's string instructions rely on
// ES = DS); far memory is reached through FS, which nothing else uses. g++'s 16-bit mode
// uses 32-bit operand prefixes, so this needs a 386 or later.
//
// Instruction facts (INT, IN/OUT, segment overrides, the prefetch queue of the 386 and 486)
// come from Intel's 80386 Programmer's Reference Manual.
#include <stddef.h>

#include "platform/pc.h"

// The one INT instruction of the program. Its vector byte is patched before each call;
// the near call that reaches it flushes the processor's prefetch queue, so the patched byte
// is the one executed. SS:ESP is kept beside it, in the code segment, because some DOS
// versions return from EXEC with every register changed; loading SS holds interrupts off
// until ESP is loaded too.
asm(R"(
    .section .text.vork_int_call,"ax",@progbits
    .globl vork_int_call
    .globl vork_int_vector
vork_int_call:
    movw %ss, %cs:vork_int_ss
    movl %esp, %cs:vork_int_esp
    .byte 0xCD
vork_int_vector:
    .byte 0x00
    movw %cs:vork_int_ss, %ss
    movl %cs:vork_int_esp, %esp
    retl
vork_int_ss:
    .word 0
vork_int_esp:
    .long 0
)");

extern "C" uint8_t vork_int_vector;

namespace pc {

namespace {

// The transfer area: near data and the scratch space of DOS calls. A program with no
// near data of its own (the command interpreter) builds with a smaller one.
#ifndef VORK_TRANSFER_BYTES
#define VORK_TRANSFER_BYTES (16 * 1024)
#endif
constexpr uint16_t kTransferBytes = VORK_TRANSFER_BYTES;
alignas(16) uint8_t g_transfer[kTransferBytes];

// The block that the interrupt call reads and writes, by byte offset.
static_assert(offsetof(Regs, ax) == 0 && offsetof(Regs, bx) == 2 && offsetof(Regs, cx) == 4 &&
              offsetof(Regs, dx) == 6 && offsetof(Regs, si) == 8 && offsetof(Regs, di) == 10 &&
              offsetof(Regs, bp) == 12 && offsetof(Regs, ds) == 14 && offsetof(Regs, es) == 16 &&
              offsetof(Regs, flags) == 18);

// A word at offset FFFFh would run past the segment's end, which faults on a 386 in real
// mode; the 8086 wraps to offset 0, and so do these accesses.
constexpr uint16_t kLastOffset = 0xFFFF;

uint16_t DataSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

}  // namespace

void Int(uint8_t vector, Regs& regs) {
  vork_int_vector = vector;
  // EBP, DS and ES are the compiler's and are put back; the block's address is kept on
  // the stack across the call. SS is the program's segment, so DS is restored from it.
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushl %%esi\n\t"
      "movw 16(%%esi), %%es\n\t"
      "movw 12(%%esi), %%bp\n\t"
      "movw 2(%%esi), %%bx\n\t"
      "movw 4(%%esi), %%cx\n\t"
      "movw 6(%%esi), %%dx\n\t"
      "movw 10(%%esi), %%di\n\t"
      "movw 0(%%esi), %%ax\n\t"
      "pushw 14(%%esi)\n\t"
      "movw 8(%%esi), %%si\n\t"
      "popw %%ds\n\t"
      "calll vork_int_call\n\t"
      "pushfw\n\t"
      "pushw %%ds\n\t"
      "pushw %%si\n\t"
      "pushw %%ss\n\t"
      "popw %%ds\n\t"
      "movl 6(%%esp), %%esi\n\t"
      "movw %%ax, 0(%%esi)\n\t"
      "movw %%bx, 2(%%esi)\n\t"
      "movw %%cx, 4(%%esi)\n\t"
      "movw %%dx, 6(%%esi)\n\t"
      "popw 8(%%esi)\n\t"
      "movw %%di, 10(%%esi)\n\t"
      "movw %%bp, 12(%%esi)\n\t"
      "popw 14(%%esi)\n\t"
      "movw %%es, 16(%%esi)\n\t"
      "popw 18(%%esi)\n\t"
      "popl %%esi\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp\n\t"
      "cld"
      :
      : "S"(&regs)
      : "eax", "ebx", "ecx", "edx", "edi", "memory", "cc");
}

uint8_t PeekB(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint16_t PeekW(uint16_t segment, uint16_t offset) {
  if (offset == kLastOffset) {
    return static_cast<uint16_t>(PeekB(segment, offset) | (PeekB(segment, 0) << 8));
  }
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

void PokeB(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
  if (offset == kLastOffset) {
    PokeB(segment, offset, static_cast<uint8_t>(value));
    PokeB(segment, 0, static_cast<uint8_t>(value >> 8));
    return;
  }
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

uint8_t In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void Out(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void DisableInterrupts() {
  asm volatile("cli" : : : "memory");
}
void EnableInterrupts() {
  asm volatile("sti" : : : "memory");
}

Area TransferArea() {
  return Area{DataSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(g_transfer)),
              kTransferBytes};
}

}  // namespace pc
