/*
 * Turns a line-based script of keys, mouse actions, dumps, speed changes and recordings into input
 * for a virtual PC, and reports how the program fared. Parsing checks the whole text before
 * anything runs and yields a list of commands. The Runner installs itself as the machine's host
 * link and hands commands out when the machine waits for input, one input command at a time. Its
 * position in the list is shared: Pump names it when the machine takes too long, and Run goes on
 * from it after the program has ended. While the program runs, the end of the script and failures
 * alike leave it as a ScenarioStop exception, which Run sorts out.
 */
#include "vpc/script/scenario.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/bios/video.h"
#include "vpc/sound/mixer.h"
#include "vpc/board/speed.h"
#include "vpc/core/cp437.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/mouse/mouse.h"
#include "vpc/picture/png.h"

namespace vpc::script {

namespace {

// The blanks that separate words: the C locale's white space, so that no character
// counts as a blank in one place and as part of a word in another.
constexpr char kBlanks[] = " \t\n\v\f\r";

// Runs of blanks, also at either end, produce no empty words; a blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t begin = text.find_first_not_of(kBlanks);
  while (begin != std::string::npos) {
    size_t end = text.find_first_of(kBlanks, begin);
    words.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
    begin = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return words;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

// A line as an error message quotes it: control and non-ASCII bytes as \xNN, so that a
// scenario of any bytes never sends terminal controls to the reader, and long lines cut.
std::string Quoted(const std::string& line) {
  // The limit counts bytes of the line, not of the result: 100 control bytes come out as 400
  // characters.
  constexpr size_t kLongest = 100;
  std::string out;
  for (size_t i = 0; i < line.size() && i < kLongest; ++i) {
    // Without the unsigned type, a byte such as 0xE9 could be negative and print as more than two
    // hex digits.
    auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  if (line.size() > kLongest) out += "...";
  return out;
}

// Accepts plain digits only, with no sign. The limit of four digits keeps the value at 9999 or
// less, so it cannot overflow; leading zeros count as digits, so "0025" is 25 and "00025" is
// refused. On failure out is left alone.
bool ParseNumber(const std::string& word, int low, int high, int* out) {
  if (word.empty() || word.size() > 4) return false;
  int value = 0;
  for (char ch : word) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// The quoted string of a `text` line, with \" and \\ as escapes.
bool ParseQuoted(const std::string& rest, std::string* out, std::string* why) {
  std::string text = Trim(rest);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    *why = "text wants one string in double quotes";
    return false;
  }
  out->clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char ch = text[i];
    // The bound leaves the closing quote out of reach, so a backslash right before it stands for
    // itself. A backslash before any other character simply yields that character: \n gives the
    // letter n.
    if (ch == '\\' && i + 2 < text.size())
      ch = text[++i];
    else if (ch == '"') {
      *why = "a double quote inside the string must be written \\\"";
      return false;
    }
    out->push_back(ch);
  }
  return true;
}

// Fills in the operation and its arguments. On failure the command may be half filled and why
// holds the reason, to which Parse adds the line number and the quoted line.
bool ParseLine(const std::string& line, Command* command, std::string* why) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) {
    *why = "the line holds no command";
    return false;
  }
  const std::string& verb = words[0];
  size_t args = words.size() - 1;
  if (verb == "key") {
    command->op = Op::kKey;
    if (args == 0) {
      *why = "key wants at least one key name";
      return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      std::optional<uint16_t> code = ParseKeyName(words[i]);
      if (!code) {
        *why = "unknown key \"" + Quoted(words[i]) + "\"";
        return false;
      }
      command->keys.push_back(*code);
    }
    return true;
  }
  if (verb == "down" || verb == "up") {
    command->op = verb == "down" ? Op::kKeyDown : Op::kKeyUp;
    if (args == 0) {
      *why = verb + " wants at least one key name";
      return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      // These verbs keep strokes and not key codes, because pressing and releasing are separate
      // events here, while key and text type each code whole.
      std::optional<KeyStroke> stroke = ParseKeyStroke(words[i]);
      if (!stroke) {
        *why = "unknown key \"" + Quoted(words[i]) + "\"";
        return false;
      }
      command->strokes.push_back(*stroke);
    }
    return true;
  }
  if (verb == "text") {
    command->op = Op::kText;
    std::string text;
    // Taken from the raw line and not from the words, so that runs of blanks inside the quotes
    // survive. The first "text" found is the verb itself, as the line starts with it.
    if (!ParseQuoted(line.substr(line.find("text") + 4), &text, why)) return false;
    for (char ch : text) {
      std::optional<uint16_t> code = KeyCodeForChar(ch);
      if (!code) {
        *why = "text holds a character no key types";
        return false;
      }
      command->keys.push_back(*code);
    }
    return true;
  }
  if (verb == "mouse") {
    command->op = Op::kMouse;
    // Rows and columns count from 1 in a script; Feed subtracts one for the mouse driver, which
    // counts from 0.
    if (args != 2 || !ParseNumber(words[1], 1, 25, &command->row) ||
        !ParseNumber(words[2], 1, 80, &command->column)) {
      *why = "mouse wants a row from 1 to 25 and a column from 1 to 80";
      return false;
    }
    return true;
  }
  struct Bare {
    const char* verb;
    Op op;
  };
  for (Bare bare :
       {Bare{"press", Op::kPress}, Bare{"release", Op::kRelease}, Bare{"wait", Op::kWait}}) {
    if (verb == bare.verb) {
      command->op = bare.op;
      if (args != 0) {
        *why = verb + " takes no arguments";
        return false;
      }
      return true;
    }
  }
  if (verb == "speed") {
    command->op = Op::kSpeed;
    // A wrong number of arguments and an unknown value both end as an empty optional, so one
    // message serves for both.
    const std::optional<Speed> speed = args == 1 ? ParseSpeed(words[1]) : std::nullopt;
    if (!speed) {
      *why = std::string("speed wants one of ") + kSpeedValues;
      return false;
    }
    command->speed = *speed;
    return true;
  }
  if (verb == "record") {
    command->op = Op::kRecord;
    if (args != 1) {
      *why = "record wants one file name (FILE.wav) or stop";
      return false;
    }
    // For stop, the file name stays empty; Record and Run recognise the end of a capture by that.
    if (words[1] != "stop") command->file = words[1];
    return true;
  }
  if (verb == "dump") {
    command->op = Op::kDump;
    if (args != 1) {
      *why = "dump wants one file name";
      return false;
    }
    command->file = words[1];
    return true;
  }
  *why = "unknown command \"" + Quoted(verb) + "\"";
  return false;
}

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

// Builds into a local scenario and moves it out only at the end, so a faulty script leaves out
// unchanged. Blank lines and those starting with # are skipped but still counted, which keeps the
// numbers in messages equal to those in an editor.
bool Scenario::Parse(const std::string& text, Scenario* out, std::string* error) {
  Scenario scenario;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    Command command;
    command.line = number;
    // Kept in its quoted form because it is printed later, in timeout and not-reached messages.
    command.source = Quoted(line);
    std::string why;
    if (!ParseLine(line, &command, &why)) {
      *error = "line " + std::to_string(number) + ": " + why + ": " + Quoted(line);
      return false;
    }
    scenario.commands_.push_back(std::move(command));
  }
  *out = std::move(scenario);
  return true;
}

bool Scenario::Load(const std::string& path, Scenario* out, std::string* error) {
  // Binary mode passes the bytes on as they are; a carriage return at a line's end is then removed
  // by Trim.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the scenario " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  if (!Parse(text.str(), out, &why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

// The layout is 80 * 25 pairs of character and attribute, 4000 bytes, followed by the cursor's
// column, its row and the video mode. The cells are read from the displayed start address, and the
// same number of bytes is taken whatever the mode.
std::vector<uint8_t> DumpScreen(Machine& machine) {
  VideoBios& video = machine.video();
  std::vector<uint8_t> dump(kDumpSize);
  uint32_t base = Linear(video.segment(), video.display_start());
  for (size_t i = 0; i < 4000; ++i)
    dump[i] = machine.memory().Read8(base + static_cast<uint32_t>(i));
  uint8_t page = video.active_page();
  dump[4000] = video.cursor_column(page);
  dump[4001] = video.cursor_row(page);
  dump[4002] = video.mode();
  return dump;
}

// Needs at least the 4000 cell bytes. The characters come first as 25 lines of UTF-8, then the
// attributes as 25 lines of 160 hex digits; row 1, column 2 has its character at byte (80 + 2) * 2
// = 164 and its attribute at 165.
std::string DumpText(const std::vector<uint8_t>& dump) {
  std::string out;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) out += Cp437ToUtf8(dump[(row * 80 + column) * 2]);
    out += '\n';
  }
  char hex[4];
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      std::snprintf(hex, sizeof hex, "%02x", dump[(row * 80 + column) * 2 + 1]);
      out += hex;
    }
    out += '\n';
  }
  // A dump with cells alone is still printed, without this line. Cursor positions are raised by
  // one to match the counting in scripts.
  if (dump.size() >= kDumpSize) {
    out += "cursor row " + std::to_string(dump[4001] + 1) + " column " +
           std::to_string(dump[4000] + 1) + ", video mode " + std::to_string(dump[4002]) + "\n";
  }
  return out;
}

bool WriteDump(const std::vector<uint8_t>& dump, const std::string& path, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The ending is compared exactly, so a name in ".TXT" gets the raw bytes.
  bool text = path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
  if (out) {
    if (text) {
      std::string body = DumpText(dump);
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
    } else {
      out.write(reinterpret_cast<const char*>(dump.data()),
                static_cast<std::streamsize>(dump.size()));
    }
  }
  // One test covers a file that could not be opened and a write the stream has reported as failed.
  if (!out) {
    *error = "cannot write the screen dump " + Quoted(path);
    return false;
  }
  return true;
}

// Commands that are not about keys give an empty list.
std::vector<KeyEvent> KeyEventsOf(const Command& command) {
  std::vector<KeyEvent> keys;
  switch (command.op) {
    case Op::kKey:
    case Op::kText:
      for (uint16_t code : command.keys) TypeCode(code, &keys);
      break;
    case Op::kKeyDown:
    case Op::kKeyUp:
      for (const KeyStroke& stroke : command.strokes) {
        TypeStroke(stroke, command.op == Op::kKeyDown, &keys);
      }
      break;
    default: break;
  }
  return keys;
}

Runner::Runner(Machine& machine, const Scenario& scenario, std::string dump_dir)
    : machine_(machine), scenario_(scenario), dump_dir_(std::move(dump_dir)) {}

// The raw screen bytes go into the result first, so a caller can inspect them even when no
// directory is given and no file is written, or when the file is a picture.
void Runner::Dump(const Command& command) {
  std::vector<uint8_t> dump = DumpScreen(machine_);
  result_.dumps.push_back(dump);
  if (dump_dir_.empty()) return;
  std::string path = command.file;
  // The parser requires a file name, so path has a first character. An absolute path is used as it
  // is.
  if (path[0] != '/') path = dump_dir_ + "/" + path;
  std::string error;
  // A .png file gets the picture of the screen in any mode.
  bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  if (png) {
    picture::Frame frame;
    // Uses machine time, so the blink phase of text and cursor in the picture follows from the
    // machine's clock and not from the host's.
    picture::RenderFrame(machine_, machine_.clock().now_us(), &frame);
    if (!picture::WritePng(frame, path, &error)) {
      throw ScenarioStop("line " + std::to_string(command.line) + ": " + error);
    }
    return;
  }
  if (!WriteDump(dump, path, &error)) {
    throw ScenarioStop("line " + std::to_string(command.line) + ": " + error);
  }
}

void Runner::Record(const Command& command) {
  // A running capture is closed first, so a new record line replaces it and record stop needs
  // nothing more than this.
  StopRecording();
  if (command.file.empty()) return;
  std::string path = command.file;
  // Unlike a dump, a recording is still written when there is no dump directory, relative to the
  // working directory.
  if (path[0] != '/' && !dump_dir_.empty()) path = dump_dir_ + "/" + path;
  auto wav = std::make_unique<WavWriter>();
  std::string error;
  if (!wav->Open(path, &error))
    throw ScenarioStop("line " + std::to_string(command.line) + ": " + error);
  // The capture starts here in machine time: the mixer hands on only what comes after.
  Mixer& mixer = machine_.mixer();
  mixer.CatchUp(machine_.clock().now_ns());
  // The runner owns the writer while the mixer gets a bare pointer, so the sink has to be removed
  // before the writer is destroyed, as StopRecording does.
  recording_ = std::move(wav);
  recording_line_ = command.line;
  mixer.AddSink(recording_.get());
}

// Does nothing without a capture. The order matters: the mixer first delivers the sound up to the
// present, then lets go of the sink, and only then is the file closed. The writer is released
// before any throw, so a second call does not close it again.
void Runner::StopRecording() {
  if (!recording_) return;
  Mixer& mixer = machine_.mixer();
  mixer.CatchUp(machine_.clock().now_ns());
  mixer.RemoveSink(recording_.get());
  std::string error;
  const bool written = recording_->Close(&error);
  recording_.reset();
  // Names the record line that opened the file, not the command that happened to end it.
  if (!written) throw ScenarioStop("line " + std::to_string(recording_line_) + ": " + error);
}

bool Runner::Feed(const Command& command) {
  switch (command.op) {
    case Op::kKey:
    case Op::kText:
    case Op::kKeyDown:
    case Op::kKeyUp: machine_.keyboard_controller().Keys(KeyEventsOf(command)); return true;
    case Op::kMouse:
      machine_.mouse().HostMoveToCell(command.row - 1, command.column - 1);
      return true;
    case Op::kPress:
      // Sets just the left button's bit and keeps the others as they are; release clears the same
      // bit.
      machine_.mouse().HostButtons(static_cast<uint16_t>(machine_.mouse().buttons() | kMouseLeft));
      return true;
    case Op::kRelease:
      machine_.mouse().HostButtons(static_cast<uint16_t>(machine_.mouse().buttons() & ~kMouseLeft));
      return true;
    default: return false;
  }
}

// Works through the script until one command has given input, then returns so the program can
// react before the next line is looked at. A dump that follows a key is therefore taken when the
// machine next waits, with the key handled.
void Runner::WaitForInput(Machine& machine, uint64_t /*deadline_us*/) {
  // Restarts the time limit that Pump checks.
  waiting_since_us_ = machine.clock().now_us();
  const std::vector<Command>& commands = scenario_.commands();
  while (next_ < commands.size()) {
    // The position moves on before the command is carried out, so a dump that throws is not tried
    // again by the loop at the end of Run.
    const Command& command = commands[next_++];
    // Being called means the machine is already waiting for input, so a wait line is fulfilled as
    // soon as it is reached.
    if (command.op == Op::kWait) continue;
    if (command.op == Op::kDump) {
      Dump(command);
      continue;
    }
    if (command.op == Op::kSpeed) {
      machine_.SetSpeed(command.speed);
      continue;
    }
    if (command.op == Op::kRecord) {
      Record(command);
      continue;
    }
    Feed(command);
    return;
  }
  // Tells Run that this exception is the ordinary end of the script and not a failure.
  finished_ = true;
  throw ScenarioStop("the scenario is done");
}

// Stops a program that runs on without asking for input. The limit is in machine time since the
// last wait, or since the start of the run, and must be exceeded, not just reached.
void Runner::Pump(Machine& machine) {
  uint64_t now = machine.clock().now_us();
  if (now - waiting_since_us_ <= wait_limit_us_) return;
  const std::vector<Command>& commands = scenario_.commands();
  // next_ is the first command not yet taken, so the message names the line the script was held up
  // at.
  std::string where = next_ < commands.size() ? "line " + std::to_string(commands[next_].line) +
                                                    " (" + commands[next_].source + ")"
                                              : "the end of the scenario";
  const Registers& r = machine.cpu().regs();
  throw ScenarioStop("before " + where + ": the machine did not wait for input within " +
                     std::to_string(wait_limit_us_ / 1000000) +
                     " s of machine time; the processor was at " + Hex4(r.cs()) + ":" + Hex4(r.ip));
}

// Resets the position and the result, runs the program with this object as host, and puts the
// previous host back. A program that returns gives its exit status; one that is stopped leaves
// program_ended as a fresh result has it.
RunResult Runner::Run(const std::function<int()>& program) {
  HostLink* previous = machine_.host();
  machine_.SetHost(this);
  result_ = RunResult{};
  next_ = 0;
  finished_ = false;
  waiting_since_us_ = machine_.clock().now_us();
  try {
    int status = program();
    result_.program_ended = true;
    result_.exit_status = status;
  } catch (const ScenarioStop& stop) {
    // When the script has run out, stopping the program is the expected outcome and the result
    // keeps its initial verdict.
    if (!finished_) {
      result_.ok = false;
      result_.error = stop.what();
    }
  } catch (const MachineStop& stop) {
    result_.ok = false;
    result_.error = stop.what();
  }
  machine_.SetHost(previous);
  const std::vector<Command>& commands = scenario_.commands();
  // Handles what the script still held when the program ended. Dumps are carried out and show the
  // final screen; waits have nothing left to wait for; other commands, apart from the end of a
  // capture, are listed as not reached.
  for (; next_ < commands.size(); ++next_) {
    const Command& command = commands[next_];
    if (command.op == Op::kWait) continue;
    // A capture that stops after the program ended ends where the program did.
    if (command.op == Op::kRecord && command.file.empty()) continue;
    if (command.op == Op::kDump) {
      try {
        Dump(command);
      } catch (const ScenarioStop& stop) {
        // Caught for each dump, so one that cannot be written does not keep the later commands
        // from being handled.
        result_.ok = false;
        result_.error = stop.what();
      }
      continue;
    }
    result_.not_reached.push_back("line " + std::to_string(command.line) + ": " + command.source +
                                  ": not reached, the program had ended");
  }
  try {
    // Closes a capture that is still open, for instance when the script has no stop line. A
    // failure here is reported in the result and does not escape from Run.
    StopRecording();
  } catch (const ScenarioStop& stop) {
    result_.ok = false;
    result_.error = stop.what();
  }
  return result_;
}

RunResult RunScenario(frontend::MagazineStart start, const Scenario& scenario,
                      const std::string& dump_dir) {
  // Set whatever the caller passed in; start is a copy, so the caller's own settings stay as they
  // were.
  start.machine.virtual_clock = true;
  RunResult result;
  frontend::StartMagazine(std::move(start),
                          [&](frontend::Session& session, const std::function<int()>& program) {
                            // The runner is created inside the callback because it needs the
                            // session's machine. The result is copied to the outer variable so
                            // that it outlives the session.
                            Runner runner(session.machine, scenario, dump_dir);
                            result = runner.Run(program);
                            return result.exit_status;
                          });
  return result;
}

}  // namespace vpc::script
