#include "dosbuild/feedscript.h"

#include <cstdio>

namespace dosbuild {

namespace {

// The script layout that dosbuild/feed.asm reads.
constexpr uint8_t kStepEnd = 0x00;
constexpr uint8_t kStepKeys = 0x01;
constexpr uint8_t kStepDump = 0x03;
constexpr uint8_t kStepMouse = 0x04;
constexpr uint8_t kStepButtons = 0x05;
constexpr uint8_t kLeftButton = 0x01;
constexpr size_t kMaxKeysPerStep = 255;
constexpr size_t kScriptMax = 16384;

}  // namespace

std::string DumpName(size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "DUMP%03zu.BIN", index + 1);
  return name;
}

bool MakeFeedScript(const vpc::script::Scenario& scenario, const std::string& dump_folder,
                    FeedScript* out, std::string* error) {
  using vpc::script::Op;
  FeedScript script;
  script.bytes = {'V', 'K', 'F', '1'};
  uint8_t buttons = 0;
  for (const vpc::script::Command& command : scenario.commands()) {
    switch (command.op) {
      case Op::kKey:
      case Op::kText:
        if (command.keys.size() > kMaxKeysPerStep) {
          *error = "line " + std::to_string(command.line) + ": more than " +
                   std::to_string(kMaxKeysPerStep) + " keys in one line: " + command.source;
          return false;
        }
        script.bytes.push_back(kStepKeys);
        script.bytes.push_back(static_cast<uint8_t>(command.keys.size()));
        for (uint16_t key : command.keys) {
          script.bytes.push_back(static_cast<uint8_t>(key));
          script.bytes.push_back(static_cast<uint8_t>(key >> 8));
        }
        break;
      case Op::kKeyDown:
      case Op::kKeyUp:
        // The feeder types into the BIOS buffer; it has no keyboard to hold keys on.
        *error = "line " + std::to_string(command.line) +
                 ": the DOS feeder cannot hold or let go of a key: " + command.source;
        return false;
      case Op::kMouse:
        script.bytes.push_back(kStepMouse);
        script.bytes.push_back(static_cast<uint8_t>(command.row - 1));
        script.bytes.push_back(static_cast<uint8_t>(command.column - 1));
        break;
      case Op::kPress:
      case Op::kRelease:
        buttons = command.op == Op::kPress ? static_cast<uint8_t>(buttons | kLeftButton)
                                           : static_cast<uint8_t>(buttons & ~kLeftButton);
        script.bytes.push_back(kStepButtons);
        script.bytes.push_back(buttons);
        break;
      case Op::kWait:
        // Every step waits for input first; a wait line adds nothing.
        break;
      case Op::kSpeed:
        // A real PC runs at its own speed.
        break;
      case Op::kRecord:
        // A real PC's sound goes to its own speaker; there is nothing to capture.
        break;
      case Op::kDump: {
        std::string path = dump_folder + DumpName(script.dumps.size());
        script.bytes.push_back(kStepDump);
        script.bytes.insert(script.bytes.end(), path.begin(), path.end());
        script.bytes.push_back(0);
        script.dumps.push_back(command.file);
        script.dos_paths.push_back(path);
        break;
      }
    }
  }
  script.bytes.push_back(kStepEnd);
  if (script.bytes.size() >= kScriptMax) {
    *error = "the feeder script is " + std::to_string(script.bytes.size()) +
             " bytes; FEED.COM takes less than " + std::to_string(kScriptMax);
    return false;
  }
  *out = std::move(script);
  return true;
}

}  // namespace dosbuild
