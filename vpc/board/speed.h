// The speeds a machine can run at, by name: the PCs of the time, a clock rate, an
// instruction rate, or max. Command lines, scenarios, the terminal's keys and the page
// all read and name speeds here.
#ifndef VORK_VPC_BOARD_SPEED_H_
#define VORK_VPC_BOARD_SPEED_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vpc/core/clock.h"
#include "vpc/cpu/cpu.h"

namespace vpc {

struct SpeedPreset {
  const char* name;
  const char* what;  // the PC it stands for
  Speed speed;
};

// The presets from the slowest up: xt (the 8088 at 4.77 MHz), at (the 286 at 8 MHz, also
// the clock of the 80186's boards), 386sx (16 MHz), 386dx (33 MHz), 486dx2 (66 MHz),
// pentium (100 MHz).
std::span<const SpeedPreset> SpeedPresets();

// "xt", "at", "386sx", "386dx" and the other presets; a clock rate ("25mhz",
// "4.77mhz", "8000khz"); an instruction rate ("3000kips", "20mips"); "max". Nothing for
// anything else.
std::optional<Speed> ParseSpeed(std::string_view text);
// What the speed is called: the preset's name, or the rate ("25mhz", "3000kips"), "max".
std::string SpeedName(const Speed& speed);
// The same with what it stands for, for a note on the screen: "xt (8088 at 4.77 MHz)".
std::string SpeedNote(const Speed& speed);
// What --speed takes, for messages.
inline constexpr const char* kSpeedValues = "xt, at, 386sx, 386dx, 486dx2, pentium, a rate such as 25mhz or 3000kips, or max";

// The typical PC of a processor model: the 8086 an XT, the 80186 and the 286 at 8 MHz,
// the 386 a 386DX, the 486 a DX2 at 66 MHz, the Pentium one at 100 MHz.
Speed DefaultSpeed(CpuModel model);

// The next preset down or up from `speed`, max above the fastest.
Speed SlowerSpeed(const Speed& speed);
Speed FasterSpeed(const Speed& speed);

}  // namespace vpc

#endif  // VORK_VPC_BOARD_SPEED_H_
