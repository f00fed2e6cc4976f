#include "tests/dosbuild/dosbox_run.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dosbuild/feedscript.h"
#include "vpc/script/scenario.h"

namespace dosbuild_test {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Appended piece by piece: GCC 12 misreads `"'" + std::string&&` at -O3 as an overlapping
// copy (-Wrestrict).
std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("vork-" + tag + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  if (made != nullptr) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

fs::path DosBuildDir() {
  return VORK_DOS_DIR;
}

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), to / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

std::vector<std::string> DosNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Replay ReplayInDosbox(const std::string& scenario_text, const ReplaySetup& setup) {
  Replay replay;
  vpc::script::Scenario scenario;
  if (!vpc::script::Scenario::Parse(scenario_text, &scenario, &replay.error)) return replay;
  dosbuild::FeedScript script;
  if (!dosbuild::MakeFeedScript(scenario, "D:\\", &script, &replay.error)) return replay;

  TempDir work("dosbox");
  if (work.path().empty()) {
    replay.error = "cannot make a temporary folder";
    return replay;
  }
  fs::path drive_d = work.path() / "d";
  fs::path home = work.path() / "home";
  fs::create_directories(drive_d);
  fs::create_directories(home);
  std::vector<std::string> programs = setup.programs;
  programs.push_back("FEED.COM");
  for (const std::string& program : programs) {
    std::error_code error;
    fs::copy_file(DosBuildDir() / program, drive_d / program, error);
    if (error) {
      replay.error = "cannot copy " + (DosBuildDir() / program).string() + ": " + error.message();
      return replay;
    }
  }
  std::string bytes(script.bytes.begin(), script.bytes.end());
  if (!WriteFile(drive_d / "SCRIPT.BIN", bytes)) {
    replay.error = "cannot write the feeder script";
    return replay;
  }

  // The machine and speed of /work/shared/tools/dosbox-screen; headless through SDL's
  // dummy drivers.
  std::ostringstream conf;
  conf << "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
       << "[cpu]\ncore=normal\ncycles=max\n[autoexec]\n@echo off\n"
       << "mount c \"" << setup.drive_c.string() << "\"\n"
       << "mount d \"" << drive_d.string() << "\"\n"
       << "c:\ncls\n";
  for (const std::string& line : setup.before) conf << line << "\n";
  conf << "D:\\FEED.COM D:\\SCRIPT.BIN\n"
       << setup.program << "\n"
       << "D:\\FEED.COM /END D:\\REPORT.TXT\n"
       << "exit\n";
  fs::path conf_path = work.path() / "dosbox.conf";
  fs::path log_path = work.path() / "dosbox.log";
  if (!WriteFile(conf_path, conf.str())) {
    replay.error = "cannot write the DOSBox configuration";
    return replay;
  }
  std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=" + Quoted(home) +
                        " timeout " + std::to_string(setup.timeout_s) + " " + VORK_DOSBOX +
                        " -conf " + Quoted(conf_path) + " -noconsole -exit >" + Quoted(log_path) +
                        " 2>&1";
  int status = std::system(command.c_str());
  if (status != 0) {
    replay.error = "DOSBox failed or ran longer than " + std::to_string(setup.timeout_s) +
                   " s (status " + std::to_string(status) + "); its log:\n" + ReadFile(log_path);
    return replay;
  }
  std::string report = ReadFile(drive_d / "REPORT.TXT");
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
  replay.report = report;
  for (const std::string& path : script.dos_paths) {
    std::string name = path.substr(path.find('\\') + 1);
    std::string dump = ReadFile(drive_d / name);
    replay.dumps.emplace_back(dump.begin(), dump.end());
  }
  replay.ok = true;
  return replay;
}

}  // namespace dosbuild_test
