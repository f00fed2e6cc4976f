// Headless scenarios: a text script of keys, mouse moves, screen dumps and sound captures
// that drives a
// machine without a terminal. Every input and dump line first waits until the machine
// waits for input with nothing queued, so a scenario reads like what a person does at
// a waiting screen; the machine runs on its virtual clock, so a scenario gives the same
// screens every time.
#ifndef VORK_VPC_SCRIPT_SCENARIO_H_
#define VORK_VPC_SCRIPT_SCENARIO_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vpc/bios/keycodes.h"
#include "vpc/board/machine.h"
#include "vpc/devices/key_event.h"
#include "vpc/frontend/start.h"
#include "vpc/sound/mixer.h"
#include "vpc/sound/wav.h"

namespace vpc::script {

enum class Op : uint8_t {
  kKey,
  kText,
  kKeyDown,
  kKeyUp,
  kMouse,
  kPress,
  kRelease,
  kWait,
  kDump,
  kSpeed,
  kRecord
};

struct Command {
  int line = 0;
  Op op = Op::kWait;
  std::vector<uint16_t> keys;      // kKey, kText
  std::vector<KeyStroke> strokes;  // kKeyDown, kKeyUp
  int row = 0;                     // kMouse: cell, counted from 1
  int column = 0;
  std::string file;    // kDump; kRecord (empty: record stop)
  Speed speed;         // kSpeed
  std::string source;  // the line as written
};

// What the PC's keyboard gets for a command's keys: the keys that type each code of a
// `key` or `text` line, the keys a `down` or `up` line holds or lets go; none for others.
std::vector<KeyEvent> KeyEventsOf(const Command& command);

class Scenario {
 public:
  // Parses a scenario; a bad line makes it fail with "line N: what is wrong".
  static bool Parse(const std::string& text, Scenario* out, std::string* error);
  static bool Load(const std::string& path, Scenario* out, std::string* error);

  const std::vector<Command>& commands() const { return commands_; }
  void Add(Command command) { commands_.push_back(std::move(command)); }

 private:
  std::vector<Command> commands_;
};

// A screen dump in the layout of the DOSBox reference tool: 4000 bytes of (character,
// attribute) for the 80x25 page the display shows, then cursor column, cursor row
// (from 0) and video mode.
inline constexpr size_t kDumpSize = 4003;
std::vector<uint8_t> DumpScreen(Machine& machine);
// The same as text: 25 rows of UTF-8, 25 rows of attribute hex, a cursor line.
std::string DumpText(const std::vector<uint8_t>& dump);
// Writes a dump to `path`; a path ending in ".txt" gets the text form.
bool WriteDump(const std::vector<uint8_t>& dump, const std::string& path, std::string* error);

struct RunResult {
  bool ok = true;  // false: the run stopped with `error`
  std::string error;
  bool program_ended = false;               // the program ended by itself
  int exit_status = 0;                      // its status, when it ended
  std::vector<std::string> not_reached;     // input lines left when the program had ended
  std::vector<std::vector<uint8_t>> dumps;  // every dump taken, in order
};

// Runs a scenario on a machine: the machine's host for the time of Run.
class Runner : public HostLink {
 public:
  // Dump files and sound captures are written relative to `dump_dir` ("." for the
  // current directory); with an empty `dump_dir` dumps are kept in RunResult::dumps only
  // and captures go where their lines say.
  Runner(Machine& machine, const Scenario& scenario, std::string dump_dir = "");
  ~Runner() override {
    if (recording_) machine_.mixer().RemoveSink(recording_.get());
  }

  // Longest machine time a `wait` may take before the run stops with a message.
  void set_wait_limit_us(uint64_t limit) { wait_limit_us_ = limit; }

  // Runs `program` (native code that starts what the machine runs) under the scenario.
  // It returns the program's exit status. The run ends when the program ends or when
  // the machine waits for input after the scenario's last line.
  RunResult Run(const std::function<int()>& program);

  void WaitForInput(Machine& machine, uint64_t deadline_us) override;
  void Pump(Machine& machine) override;

 private:
  void Dump(const Command& command);
  bool Feed(const Command& command);
  // `record FILE.wav` starts a capture of the sound (ending one before it), `record
  // stop` ends it; the run's end ends it too.
  void Record(const Command& command);
  void StopRecording();

  Machine& machine_;
  const Scenario scenario_;
  std::string dump_dir_;
  size_t next_ = 0;
  bool finished_ = false;
  uint64_t waiting_since_us_ = 0;
  uint64_t wait_limit_us_ = 120ull * 1000 * 1000;
  RunResult result_;
  std::unique_ptr<WavWriter> recording_;
  int recording_line_ = 0;
};

// The magazine's start (frontend::StartMagazine) under `scenario`, on the virtual clock,
// so that the same scenario always gives the same screens. Dumps go to `dump_dir` as
// for Runner.
RunResult RunScenario(frontend::MagazineStart start, const Scenario& scenario,
                      const std::string& dump_dir = "");

// Thrown when the scenario is done or cannot go on; Runner::Run catches it.
class ScenarioStop : public MachineStop {
 public:
  explicit ScenarioStop(const std::string& why) : MachineStop(why) {}
};

}  // namespace vpc::script

#endif  // VORK_VPC_SCRIPT_SCENARIO_H_
