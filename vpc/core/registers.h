// The register file as the CPU keeps it and as native service handlers see it: the
// 8086's word registers, and on the 386 their upper halves and FS and GS.
#ifndef VORK_VPC_CORE_REGISTERS_H_
#define VORK_VPC_CORE_REGISTERS_H_

#include <array>
#include <cstdint>

namespace vpc {

// Word registers in their instruction encoding order.
enum Reg16 : uint8_t { kAX = 0, kCX, kDX, kBX, kSP, kBP, kSI, kDI };
// Segment registers in their instruction encoding order.
enum SegReg : uint8_t { kES = 0, kCS, kSS, kDS, kFS, kGS };

inline constexpr uint16_t kFlagCF = 0x0001;
inline constexpr uint16_t kFlagPF = 0x0004;
inline constexpr uint16_t kFlagAF = 0x0010;
inline constexpr uint16_t kFlagZF = 0x0040;
inline constexpr uint16_t kFlagSF = 0x0080;
inline constexpr uint16_t kFlagTF = 0x0100;
inline constexpr uint16_t kFlagIF = 0x0200;
inline constexpr uint16_t kFlagDF = 0x0400;
inline constexpr uint16_t kFlagOF = 0x0800;

struct Registers {
  std::array<uint16_t, 8> gp{};   // indexed by Reg16
  std::array<uint16_t, 6> seg{};  // indexed by SegReg; FS and GS on the 386 only
  uint16_t ip = 0;
  uint16_t flags = 0xF002;  // the 8086 reads bits 12-15 and bit 1 as set
  // The 386's upper halves: EAX is gp_high[kAX]:gp[kAX]. Word operations leave them
  // alone, as on the chip, so 16-bit code never looks at them.
  std::array<uint16_t, 8> gp_high{};

  uint32_t Reg32(Reg16 r) const { return static_cast<uint32_t>(gp_high[r]) << 16 | gp[r]; }
  void SetReg32(Reg16 r, uint32_t v) {
    gp[r] = static_cast<uint16_t>(v);
    gp_high[r] = static_cast<uint16_t>(v >> 16);
  }

  uint16_t& ax() { return gp[kAX]; }
  uint16_t& bx() { return gp[kBX]; }
  uint16_t& cx() { return gp[kCX]; }
  uint16_t& dx() { return gp[kDX]; }
  uint16_t& sp() { return gp[kSP]; }
  uint16_t& bp() { return gp[kBP]; }
  uint16_t& si() { return gp[kSI]; }
  uint16_t& di() { return gp[kDI]; }
  uint16_t& es() { return seg[kES]; }
  uint16_t& cs() { return seg[kCS]; }
  uint16_t& ss() { return seg[kSS]; }
  uint16_t& ds() { return seg[kDS]; }
  uint16_t& fs() { return seg[kFS]; }
  uint16_t& gs() { return seg[kGS]; }
  uint16_t ax() const { return gp[kAX]; }
  uint16_t bx() const { return gp[kBX]; }
  uint16_t cx() const { return gp[kCX]; }
  uint16_t dx() const { return gp[kDX]; }
  uint16_t sp() const { return gp[kSP]; }
  uint16_t bp() const { return gp[kBP]; }
  uint16_t si() const { return gp[kSI]; }
  uint16_t di() const { return gp[kDI]; }
  uint16_t es() const { return seg[kES]; }
  uint16_t cs() const { return seg[kCS]; }
  uint16_t ss() const { return seg[kSS]; }
  uint16_t ds() const { return seg[kDS]; }
  uint16_t fs() const { return seg[kFS]; }
  uint16_t gs() const { return seg[kGS]; }

  uint8_t al() const { return static_cast<uint8_t>(gp[kAX]); }
  uint8_t ah() const { return static_cast<uint8_t>(gp[kAX] >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(gp[kBX]); }
  uint8_t bh() const { return static_cast<uint8_t>(gp[kBX] >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(gp[kCX]); }
  uint8_t ch() const { return static_cast<uint8_t>(gp[kCX] >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(gp[kDX]); }
  uint8_t dh() const { return static_cast<uint8_t>(gp[kDX] >> 8); }
  void set_al(uint8_t v) { SetLow(kAX, v); }
  void set_ah(uint8_t v) { SetHigh(kAX, v); }
  void set_bl(uint8_t v) { SetLow(kBX, v); }
  void set_bh(uint8_t v) { SetHigh(kBX, v); }
  void set_cl(uint8_t v) { SetLow(kCX, v); }
  void set_ch(uint8_t v) { SetHigh(kCX, v); }
  void set_dl(uint8_t v) { SetLow(kDX, v); }
  void set_dh(uint8_t v) { SetHigh(kDX, v); }

  bool flag(uint16_t mask) const { return (flags & mask) != 0; }
  void set_flag(uint16_t mask, bool on) {
    flags = static_cast<uint16_t>(on ? (flags | mask) : (flags & ~mask));
  }

 private:
  void SetLow(Reg16 r, uint8_t v) { gp[r] = static_cast<uint16_t>((gp[r] & 0xFF00) | v); }
  void SetHigh(Reg16 r, uint8_t v) { gp[r] = static_cast<uint16_t>((gp[r] & 0x00FF) | (v << 8)); }
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_REGISTERS_H_
