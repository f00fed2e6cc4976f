// Flag constants and the helpers that compute arithmetic flags from operands and
// results, shared by every instruction group.
#ifndef VORK_VPC_CPU_FLAGS_H_
#define VORK_VPC_CPU_FLAGS_H_

#include <array>
#include <cstdint>
#include <type_traits>

#include "vpc/core/registers.h"

namespace vpc::interp {

constexpr uint16_t kArithFlags = kFlagCF | kFlagPF | kFlagAF | kFlagZF | kFlagSF | kFlagOF;

// How the lazy flags were left.
constexpr uint8_t kFlagsReady = 0;
constexpr uint8_t kLazyAdd = 1;
constexpr uint8_t kLazySub = 2;

// SF, ZF and PF of every byte result.
constexpr std::array<uint8_t, 256> MakeSzpTable() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int bits = 0;
    for (int bit = 0; bit < 8; ++bit) bits += (value >> bit) & 1;
    uint8_t flags = (bits % 2 == 0) ? kFlagPF : 0;
    if (value == 0) flags |= kFlagZF;
    if (value & 0x80) flags |= kFlagSF;
    table[value] = flags;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kSzpTable = MakeSzpTable();

template <typename T>
constexpr unsigned kBits = sizeof(T) * 8;
template <typename T>
constexpr uint32_t kSignBit = 1u << (kBits<T> - 1);

template <typename T>
[[gnu::always_inline]] constexpr uint16_t SzpFlags(T value) {
  if constexpr (sizeof(T) == 1) {
    return kSzpTable[value];
  } else {
    return static_cast<uint16_t>((kSzpTable[value & 0xFF] & kFlagPF) | (value == 0 ? kFlagZF : 0) |
                                 ((value >> (kBits<T> - 8)) & kFlagSF));
  }
}

// OF from a value whose sign bit says whether the operation overflowed.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t OverflowFrom(uint32_t x) {
  return static_cast<uint16_t>(((x >> (kBits<T> - 1)) & 1) << 11);
}

// The carry out of T's top bit in a result computed at 32 bits (none for doublewords,
// whose carry these helpers do not see).
template <typename T>
[[gnu::always_inline]] constexpr uint16_t CarryOut(uint32_t res) {
  if constexpr (sizeof(T) == 4) {
    return 0;
  } else {
    return static_cast<uint16_t>((res >> kBits<T>)&1);
  }
}

// Flags of res = a + b (+ carry), computed at 32 bits.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t AddFlags(uint32_t a, uint32_t b, uint32_t res) {
  return static_cast<uint16_t>(SzpFlags<T>(static_cast<T>(res)) | CarryOut<T>(res) |
                               ((a ^ b ^ res) & kFlagAF) | OverflowFrom<T>((a ^ res) & (b ^ res)));
}

// Flags of res = a - b (- borrow), computed at 32 bits.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t SubFlags(uint32_t a, uint32_t b, uint32_t res) {
  return static_cast<uint16_t>(SzpFlags<T>(static_cast<T>(res)) | CarryOut<T>(res) |
                               ((a ^ b ^ res) & kFlagAF) | OverflowFrom<T>((a ^ b) & (a ^ res)));
}

// A value of width T sign-extended to 32 bits: the lazy flags keep their operands so,
// which makes SF and OF the sign bit whatever the width.
template <typename T>
[[gnu::always_inline]] constexpr int32_t Widen(uint32_t value) {
  if constexpr (sizeof(T) == 1) {
    return static_cast<int8_t>(value);
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<int16_t>(value);
  } else {
    return static_cast<int32_t>(value);
  }
}

// Arithmetic on T needs one bit more than T: 32 bits for bytes and words, 64 for
// doublewords.
template <typename T>
using Wider = std::conditional_t<sizeof(T) == 4, uint64_t, uint32_t>;

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_FLAGS_H_
