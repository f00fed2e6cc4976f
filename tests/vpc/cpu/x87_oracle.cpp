#include "tests/vpc/cpu/x87_oracle.h"

#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>

#include "vpc/cpu/x87.h"

namespace vpc::x87::oracle {

namespace {

// The host's view of one case: FRSTOR's 108-byte image (the 32-bit layout, which 64-bit
// code uses without REX.W) and up to 10 bytes of memory operand.
struct HostState {
  uint8_t image[108];
};

#if defined(__x86_64__) && defined(__GNUC__)
constexpr bool kHost = true;
#else
constexpr bool kHost = false;
#endif

// FRSTOR [rdi]; the instruction, with a memory operand at [rsi]; FNSAVE [rdi]; RET.
class HostRunner {
 public:
  HostRunner() {
    page_ = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (page_ == MAP_FAILED) page_ = nullptr;
  }
  ~HostRunner() {
    if (page_) munmap(page_, 4096);
  }
  bool ok() const { return page_ != nullptr; }
  void Run(uint8_t opcode, uint8_t modrm, HostState& state, uint8_t* memory) {
    uint8_t* p = page_;
    *p++ = 0xDD;
    *p++ = 0x27;  // FRSTOR [rdi]
    *p++ = opcode;
    *p++ = modrm >= 0xC0 ? modrm : static_cast<uint8_t>((modrm & 0x38) | 0x06);  // [rsi]
    *p++ = 0xDD;
    *p++ = 0x37;  // FNSAVE [rdi]
    *p++ = 0xC3;
    __builtin___clear_cache(reinterpret_cast<char*>(page_), reinterpret_cast<char*>(p));
    auto* run = reinterpret_cast<void (*)(void*, void*)>(page_);
    run(state.image, memory);
  }

 private:
  uint8_t* page_ = nullptr;
};

uint64_t Get(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void Put(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}
  uint64_t Bits() { return rng_(); }
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  Real80 Value() {
    const uint16_t sign = Below(2) ? 0x8000 : 0;
    const uint64_t m = Bits();
    switch (Below(15)) {
      case 0: return {0, sign};
      case 1: return {1ull << 63, static_cast<uint16_t>(sign | 0x7FFF)};
      case 2: return {(1ull << 63) | (1ull << 62) | (m >> 2), static_cast<uint16_t>(sign | 0x7FFF)};
      case 3: return {((1ull << 63) | (m >> 2)) | 1, static_cast<uint16_t>(sign | 0x7FFF)};
      case 4: return {m >> 1 >> Below(63), sign};      // denormal
      case 5: return {(1ull << 63) | (m >> 1), sign};  // pseudo-denormal
      case 6: return {m >> 1, static_cast<uint16_t>(sign | (1 + Below(0x7FFE)))};  // unnormal
      case 7: {  // a small integer
        const uint64_t v = 1 + (m % 1000);
        const int s = __builtin_clzll(v);
        return {v << s, static_cast<uint16_t>(sign | (16383 + 63 - s))};
      }
      case 8: return {(1ull << 63) | (m >> 1), static_cast<uint16_t>(sign | (1 + Below(0x7FFE)))};
      case 9:
        return {(1ull << 63) | ((m >> 40) << 40),
                static_cast<uint16_t>(sign | (0x3FFF - 70 + Below(140)))};
      case 10:
        return {(1ull << 63) | (m >> 1),
                static_cast<uint16_t>(sign | (Below(2) ? 1 + Below(80) : 0x7FFE - Below(80)))};
      case 13:  // a pseudo-infinity or pseudo-NaN: no integer bit
        return {Below(2) ? 0 : m >> 1, static_cast<uint16_t>(sign | 0x7FFF)};
      case 11:
        return {~0ull - static_cast<uint64_t>(Below(4)),
                static_cast<uint16_t>(sign | (0x3FFF + Below(64)))};
      default:
        return {(1ull << 63) | (m >> 1), static_cast<uint16_t>(sign | (0x3FFF - 30 + Below(60)))};
    }
  }

  // Bytes for a memory operand of the given kind.
  void Operand(int kind, uint8_t* memory) {
    const uint64_t m = Bits();
    switch (kind) {
      case 4: {  // real32
        static constexpr uint32_t kSpecial[] = {0,           0x80000000u, 0x7F800000u, 0xFF800000u,
                                                0x7FC00000u, 0x7F800001u, 0x00000001u, 0x007FFFFFu,
                                                0x3F800000u, 0x7F7FFFFFu};
        uint32_t v = static_cast<uint32_t>(m);
        if (Below(3) == 0) v = kSpecial[Below(10)];
        if (Below(3) == 0) v = (v & 0x807FFFFFu) | ((0x7F - 10 + Below(20)) << 23);
        Put(memory, v, 4);
        break;
      }
      case 8: {  // real64
        static constexpr uint64_t kSpecial[] = {0,
                                                1ull << 63,
                                                0x7FF0000000000000ull,
                                                0x7FF8000000000000ull,
                                                0x7FF0000000000001ull,
                                                1,
                                                0x000FFFFFFFFFFFFFull,
                                                0x3FF0000000000000ull};
        uint64_t v = m;
        if (Below(3) == 0) v = kSpecial[Below(8)];
        if (Below(3) == 0)
          v = (v & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(0x3FF - 40 + Below(80)) << 52);
        Put(memory, v, 8);
        break;
      }
      case 2:
      case 32:
      case 64: {  // integers
        const int bytes = kind == 2 ? 2 : kind / 8;
        uint64_t v = m;
        if (Below(2)) v = static_cast<uint64_t>(static_cast<int64_t>(m % 2001) - 1000);
        if (Below(8) == 0) v = 0;
        if (Below(8) == 0) v = 1ull << (8 * bytes - 1);
        Put(memory, v, bytes);
        break;
      }
      case 80: {
        const Real80 r = Value();
        Put(memory, r.significand, 8);
        Put(memory + 8, r.sign_exponent, 2);
        break;
      }
      default: {  // packed BCD
        for (int i = 0; i < 9; ++i) memory[i] = static_cast<uint8_t>((Below(10) << 4) | Below(10));
        if (Below(2))
          for (int i = 2 + Below(6); i < 9; ++i) memory[i] = 0;
        memory[9] = Below(2) ? 0x80 : 0;
        break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

struct Form {
  uint8_t opcode;
  uint8_t modrm;
  int operand;  // 0 none; 4/8 reals, 2/32/64 integers, 80 extended, 18 BCD (reads)
  bool transcendental = false;
};

// An argument inside the documented range of a transcendental instruction: F2XM1 takes
// -1..1, FYL2XP1 |x| < 1 - sqrt(2)/2, FYL2X x > 0; the sines up to 2^63.
Real80 Argument(Generator& gen, uint8_t modrm) {
  if (gen.Below(4) == 0) {
    Real80 v = gen.Value();
    if (modrm == 0xF0 || modrm == 0xF9) {
      // keep the documented ranges: only what lies in them, or is special
      const int e = v.sign_exponent & 0x7FFF;
      if (e != 0 && e != 0x7FFF && e >= 0x3FFE) v.sign_exponent = static_cast<uint16_t>((v.sign_exponent & 0x8000) | 0x3FF0);
    }
    return v;
  }
  const uint64_t m = (1ull << 63) | (gen.Bits() >> 1);
  uint16_t sign = gen.Below(2) ? 0x8000 : 0;
  int exponent = 0x3FFF - 8 + gen.Below(16);
  switch (modrm) {
    case 0xF0: exponent = 0x3FFF - 1 - gen.Below(40); break;
    case 0xF9: exponent = 0x3FFF - 2 - gen.Below(40); break;
    case 0xF1:
      sign = 0;
      exponent = 0x3FFF - 60 + gen.Below(120);
      break;
    case 0xF3: exponent = 0x3FFF - 30 + gen.Below(60); break;
    default:
      if (gen.Below(4) == 0) exponent = 0x3FFF + gen.Below(62);
      break;
  }
  return {m, static_cast<uint16_t>(sign | exponent)};
}

// Steps between two finite reals of one sign (consecutive values differ by one).
uint64_t UlpsApart(const Real80& a, const Real80& b) {
  const auto line = [](const Real80& r) {
    return (static_cast<uint64_t>(r.sign_exponent & 0x7FFF) << 63) |
           (r.significand & ~(1ull << 63));
  };
  const uint64_t x = line(a);
  const uint64_t y = line(b);
  return x > y ? x - y : y - x;
}

std::vector<Form> Forms() {
  std::vector<Form> forms;
  for (int m = 0xC0; m <= 0xFF; ++m) {
    forms.push_back({0xD8, static_cast<uint8_t>(m), 0});
    forms.push_back({0xDC, static_cast<uint8_t>(m), 0});
    if (m < 0xD8 || m == 0xD9 || m >= 0xE0) forms.push_back({0xDE, static_cast<uint8_t>(m), 0});
    if (m < 0xD0) forms.push_back({0xD9, static_cast<uint8_t>(m), 0});
    if (m < 0xC8 || (m >= 0xD0 && m < 0xF0)) forms.push_back({0xDD, static_cast<uint8_t>(m), 0});
  }
  for (int m : {0xD0, 0xE0, 0xE1, 0xE4, 0xE5, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC,
                0xED, 0xEE, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFA, 0xFC, 0xFD}) {
    for (int k = 0; k < 6; ++k) forms.push_back({0xD9, static_cast<uint8_t>(m), 0});
  }
  for (int m : {0xF0, 0xF1, 0xF2, 0xF3, 0xF9, 0xFB, 0xFE, 0xFF}) {
    for (int k = 0; k < 6; ++k) forms.push_back({0xD9, static_cast<uint8_t>(m), 0, true});
  }
  forms.push_back({0xDA, 0xE9, 0});
  forms.push_back({0xDB, 0xE2, 0});
  forms.push_back({0xDB, 0xE3, 0});
  for (int reg = 0; reg < 8; ++reg) {
    const auto r = static_cast<uint8_t>(reg << 3);
    for (int k = 0; k < 4; ++k) {
      forms.push_back({0xD8, r, 4});
      forms.push_back({0xDA, r, 32});
      forms.push_back({0xDC, r, 8});
      forms.push_back({0xDE, r, 2});
    }
  }
  const Form memory[] = {{0xD9, 0x00, 4},   {0xD9, 0x10, -4}, {0xD9, 0x18, -4}, {0xDB, 0x00, 32},
                         {0xDB, 0x10, -4},  {0xDB, 0x18, -4}, {0xDB, 0x28, 80}, {0xDB, 0x38, -10},
                         {0xDD, 0x00, 8},   {0xDD, 0x10, -8}, {0xDD, 0x18, -8}, {0xDF, 0x00, 2},
                         {0xDF, 0x10, -2},  {0xDF, 0x18, -2}, {0xDF, 0x20, 18}, {0xDF, 0x28, 64},
                         {0xDF, 0x30, -10}, {0xDF, 0x38, -8}};
  for (const Form& f : memory) {
    for (int k = 0; k < 12; ++k) forms.push_back(f);
  }
  return forms;
}

std::string Hex80(const Real80& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", r.sign_exponent,
                static_cast<unsigned long long>(r.significand));
  return text;
}

}  // namespace

bool HostAvailable() {
  return kHost;
}

Summary Run(uint64_t seed, uint64_t cases, size_t keep) {
  Summary summary;
  if (!kHost) return summary;
  HostRunner host;
  if (!host.ok()) return summary;
  Generator gen(seed);
  const std::vector<Form> forms = Forms();
  for (uint64_t n = 0; n < cases; ++n) {
    const Form form = forms[static_cast<size_t>(gen.Below(static_cast<int>(forms.size())))];
    // The starting state: masked exceptions only among its flags, so that the host's
    // waiting instruction finds none pending.
    uint16_t control = 0x0040 | static_cast<uint16_t>(gen.Below(4) << 10);
    const int pc[3] = {0, 2, 3};
    control |= static_cast<uint16_t>(pc[gen.Below(3)] << 8);
    control |= gen.Below(3) ? 0x3F : static_cast<uint16_t>(gen.Bits() & 0x3F);
    const int top = gen.Below(8);
    auto status = static_cast<uint16_t>((gen.Bits() & (kC0 | kC1 | kC2 | kC3)) | (top << 11));
    status |= static_cast<uint16_t>(gen.Bits() & control & 0x3F);
    std::array<Real80, 8> physical{};
    uint16_t tags = 0;
    const int empty_odds = gen.Below(4);
    for (int i = 0; i < 8; ++i) {
      physical[i] = gen.Value();
      if (gen.Below(8) < empty_odds) tags = static_cast<uint16_t>(tags | (3 << (2 * i)));
    }
    if (form.transcendental) {
      // In range, with the operands there and room for a push, the result is what the
      // comparison is about.
      control = static_cast<uint16_t>(control | 0x3F);
      status = static_cast<uint16_t>(status | (control & 0x3F & gen.Bits()));
      for (int i = 0; i < 3; ++i) {
        const int at = (top + i) & 7;
        physical[at] = Argument(gen, form.modrm);
        tags = static_cast<uint16_t>(tags & ~(3 << (2 * at)));
      }
      tags = static_cast<uint16_t>(tags | (3 << (2 * ((top + 7) & 7))));
      ++summary.transcendental;
      ++summary.transcendental_by_form[form.modrm];
    }
    Unit unit;
    unit.Load(control, status, tags, physical);
    uint16_t full_tags = unit.tag_word();
    HostState state{};
    Put(state.image + 0, control, 2);
    Put(state.image + 4, status, 2);
    Put(state.image + 8, full_tags, 2);
    for (int i = 0; i < 8; ++i) {
      const Real80& r = physical[(top + i) & 7];
      Put(state.image + 28 + 10 * i, r.significand, 8);
      Put(state.image + 36 + 10 * i, r.sign_exponent, 2);
    }
    uint8_t ours[16];
    uint8_t theirs[16];
    for (int i = 0; i < 16; ++i) ours[i] = static_cast<uint8_t>(gen.Bits());
    if (form.operand > 0) gen.Operand(form.operand, ours);
    std::memcpy(theirs, ours, sizeof ours);
    uint8_t before[16];
    std::memcpy(before, ours, sizeof ours);
    const Unit::Outcome outcome = unit.Execute(form.opcode, form.modrm, ours, false, {});
    host.Run(form.opcode, form.modrm, state, theirs);
    // The processor writes memory back only when the unit made the store.
    if (outcome.skip_store) std::memcpy(ours, before, sizeof ours);
    ++summary.cases;
    const auto host_control = static_cast<uint16_t>(Get(state.image, 2));
    const auto host_status = static_cast<uint16_t>(Get(state.image + 4, 2));
    const auto host_tags = static_cast<uint16_t>(Get(state.image + 8, 2));
    std::string what;
    if (outcome.invalid_opcode) what += " unit:invalid";
    if (host_control != unit.control()) what += " control";
    // The transcendental results may round the other way (C1) or differ by one step.
    const uint16_t status_mask = form.transcendental ? static_cast<uint16_t>(~kC1) : 0xFFFF;
    if ((host_status & status_mask) != (unit.status() & status_mask)) what += " status";
    if (host_tags != unit.tag_word()) what += " tags";
    for (int i = 0; i < 8; ++i) {
      if (((host_tags >> (2 * ((unit.top() + i) & 7))) & 3) == 3) continue;
      const Real80 r{Get(state.image + 28 + 10 * i, 8),
                     static_cast<uint16_t>(Get(state.image + 36 + 10 * i, 2))};
      if (r == unit.st(i)) continue;
      const bool near = form.transcendental &&
                        (r.sign_exponent & 0x8000) == (unit.st(i).sign_exponent & 0x8000) &&
                        UlpsApart(r, unit.st(i)) <= 1;
      if (near) {
        ++summary.off_by_one;
        ++summary.off_by_one_by_form[form.modrm];
        continue;
      }
      what += " st" + std::to_string(i) + "=" + Hex80(unit.st(i)) + "/" + Hex80(r);
    }
    if (std::memcmp(ours, theirs, sizeof ours) != 0) what += " memory";
    if (what.empty() || summary.differences.size() >= keep) {
      if (!what.empty()) summary.differences.emplace_back();
      continue;
    }
    char head[200];
    std::snprintf(head, sizeof head,
                  "case %llu: %02X %02X cw=%04X sw=%04X tw=%04X -> ours cw=%04X sw=%04X tw=%04X, "
                  "host cw=%04X sw=%04X tw=%04X;",
                  static_cast<unsigned long long>(n), form.opcode, form.modrm, control, status,
                  full_tags, unit.control(), unit.status(), unit.tag_word(), host_control,
                  host_status, host_tags);
    std::string text = head + what + " in:";
    for (int i = 0; i < 3; ++i) text += " " + Hex80(physical[(top + i) & 7]);
    if (form.operand != 0) {
      char mem[64];
      std::snprintf(mem, sizeof mem, " mem=%016llX%04X/%016llX%04X",
                    static_cast<unsigned long long>(Get(ours, 8)),
                    static_cast<unsigned>(Get(ours + 8, 2)),
                    static_cast<unsigned long long>(Get(theirs, 8)),
                    static_cast<unsigned>(Get(theirs + 8, 2)));
      text += mem;
    }
    summary.differences.push_back(text);
  }
  return summary;
}

}  // namespace vpc::x87::oracle
