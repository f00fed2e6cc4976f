#include "vpc/board/speed.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace vpc {
namespace {

constexpr Speed ClockRate(uint64_t hz) {
  return {Speed::Unit::kClocks, hz};
}

constexpr std::array<SpeedPreset, 6> kPresets = {{
    {"xt", "8088 at 4.77 MHz", ClockRate(4772727)},
    {"at", "286 at 8 MHz", ClockRate(8000000)},
    {"386sx", "386SX at 16 MHz", ClockRate(16000000)},
    {"386dx", "386DX at 33 MHz", ClockRate(33000000)},
    {"486dx2", "486DX2 at 66 MHz", ClockRate(66666667)},
    {"pentium", "Pentium at 100 MHz", ClockRate(100000000)},
}};

// A decimal number with an optional fraction, scaled by `scale`; nothing for no number.
std::optional<uint64_t> Number(std::string_view digits, uint64_t scale) {
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  uint64_t whole = 0;
  uint64_t fraction = 0;
  uint64_t fraction_scale = 1;
  bool point = false;
  bool any = false;
  for (char c : digits) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    if (point) {
      if (fraction_scale < 1000000) {
        fraction = fraction * 10 + static_cast<uint64_t>(c - '0');
        fraction_scale *= 10;
      }
    } else {
      whole = whole * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (!any) return std::nullopt;
  return whole * scale + fraction * scale / fraction_scale;
}

// A rate worth pacing to: at least a thousand a second, at most a hundred thousand million.
constexpr uint64_t kSlowest = 1000;
constexpr uint64_t kFastest = 100000000000;

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A rate's unit: its suffix and what one of it is.
struct Suffix {
  const char* text;
  Speed::Unit unit;
  uint64_t scale;
};
constexpr Suffix kSuffixes[] = {
    {"mhz", Speed::Unit::kClocks, 1000000},
    {"khz", Speed::Unit::kClocks, 1000},
    {"hz", Speed::Unit::kClocks, 1},
    {"mips", Speed::Unit::kInstructions, 1000000},
    {"kips", Speed::Unit::kInstructions, 1000},
    {"ips", Speed::Unit::kInstructions, 1},
};

// How fast a speed is for stepping through the presets: instructions count as four
// clocks, about what a 386's take.
uint64_t Pace(const Speed& speed) {
  if (!speed.paced()) return UINT64_MAX;
  return speed.unit == Speed::Unit::kInstructions ? speed.per_second * 4 : speed.per_second;
}

}  // namespace

std::span<const SpeedPreset> SpeedPresets() {
  return kPresets;
}

std::optional<Speed> ParseSpeed(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "max") return Speed{};
  for (const SpeedPreset& preset : kPresets) {
    if (lower == preset.name) return preset.speed;
  }
  for (const Suffix& suffix : kSuffixes) {
    if (!EndsWith(lower, suffix.text)) continue;
    const std::string_view digits =
        std::string_view(lower).substr(0, lower.size() - std::char_traits<char>::length(suffix.text));
    const std::optional<uint64_t> rate = Number(digits, suffix.scale);
    if (!rate || *rate < kSlowest || *rate > kFastest) return std::nullopt;
    return Speed{suffix.unit, *rate};
  }
  return std::nullopt;
}

std::string SpeedName(const Speed& speed) {
  if (!speed.paced()) return "max";
  for (const SpeedPreset& preset : kPresets) {
    if (preset.speed == speed) return preset.name;
  }
  char text[32];
  if (speed.unit == Speed::Unit::kInstructions) {
    std::snprintf(text, sizeof text, "%llukips",
                  static_cast<unsigned long long>(speed.per_second / 1000));
  } else if (speed.per_second % 1000000 == 0) {
    std::snprintf(text, sizeof text, "%llumhz",
                  static_cast<unsigned long long>(speed.per_second / 1000000));
  } else {
    std::snprintf(text, sizeof text, "%llukhz",
                  static_cast<unsigned long long>(speed.per_second / 1000));
  }
  return text;
}

std::string SpeedNote(const Speed& speed) {
  if (!speed.paced()) return "max (as fast as this computer goes)";
  for (const SpeedPreset& preset : kPresets) {
    if (preset.speed == speed) return std::string(preset.name) + " (" + preset.what + ")";
  }
  char text[48];
  if (speed.unit == Speed::Unit::kInstructions) {
    std::snprintf(text, sizeof text, "%llu instructions a millisecond",
                  static_cast<unsigned long long>(speed.per_second / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.2f MHz", static_cast<double>(speed.per_second) / 1e6);
  }
  return SpeedName(speed) + " (" + text + ")";
}

Speed DefaultSpeed(CpuModel model) {
  switch (model) {
    case CpuModel::k8086: return kPresets[0].speed;
    case CpuModel::k80186:
    case CpuModel::k80286: return kPresets[1].speed;
    case CpuModel::k80386: return kPresets[3].speed;
    case CpuModel::k80486: return kPresets[4].speed;
    default: return kPresets[5].speed;
  }
}

Speed SlowerSpeed(const Speed& speed) {
  const uint64_t pace = Pace(speed);
  for (size_t n = kPresets.size(); n-- > 0;) {
    if (Pace(kPresets[n].speed) < pace) return kPresets[n].speed;
  }
  return kPresets[0].speed;
}

Speed FasterSpeed(const Speed& speed) {
  const uint64_t pace = Pace(speed);
  for (const SpeedPreset& preset : kPresets) {
    if (Pace(preset.speed) > pace) return preset.speed;
  }
  return Speed{};
}

}  // namespace vpc
