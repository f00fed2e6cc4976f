// The front end on two PCs: VORKMAG.COM in DOSBox, with VKCMD.COM as its command
// interpreter, and the same system code on the virtual PC (vorkmag --script), both on a
// copy of the test magazine. Each scenario must give the same screens cell for cell and
// leave the same file names behind. The same VORKMAG.COM runs on the virtual PC's 386 too
// (vorkmag --cpu 386 --run VORKMAG.COM), against the native front end there.
//
// DOSBox 0.74's mouse driver begins with a short jump (EB 07), so the window library finds
// it and shows its cursor in the middle of the screen, as the virtual PC's driver does; both
// sides run with their mouse. FEED.COM moves DOSBox's mouse through its driver and reports
// the scenario's button state through an INT 33h hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/dosbuild/dosbox_run.h"
#include "vpc/script/scenario.h"

namespace dosbuild_test {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* id;
  const char* name;
  // Input lines; "dump" lines name nothing, the test numbers them.
  const char* scenario;
};

// Gets from the intro to the logo with the bar, then opens the first pull-down.
#define VORK_TO_BAR "dump\nkey Space\ndump\n"
#define VORK_TO_DIALOG VORK_TO_BAR "key Down\nkey Esc\ndump\n"

// clang-format off
const Case kCases[] = {
  {"StartUp", "start-up: the intro, then the logo with the bar", VORK_TO_BAR},
  {"EveryPullDown", "every pull-down, left to right and round again",
   VORK_TO_BAR "key Down\ndump\n"
   "key Right\ndump\nkey Right\ndump\nkey Right\ndump\nkey Right\ndump\n"
   "key Right\ndump\nkey Right\ndump\nkey Right\ndump\nkey Right\ndump\n"
   "key Right\ndump\nkey Left\ndump\n"},
  {"InsidePullDown", "moving inside a pull-down: Down, End, Home, Up, a hot letter",
   VORK_TO_BAR "key Down Right\ndump\nkey Down\ndump\nkey End\ndump\nkey Home\ndump\n"
   "key Up\ndump\nkey m\ndump\n"},
  {"QuitDialogButtons", "the quit dialog and its button moves",
   VORK_TO_DIALOG "key Left\ndump\nkey Left\ndump\nkey Right\ndump\nkey Right\ndump\n"
   "key Right\ndump\n"},
  {"Cancel", "Cancel goes back to the logo and the bar", VORK_TO_DIALOG "key Enter\ndump\n"},
  {"EntryOfOneLine", "an entry of one line: rename, run, rename back, then a key",
   VORK_TO_BAR "key Down Right Enter\ndump\nkey Space\ndump\n"},
  {"EntryOfFourSteps", "an entry of four steps, two of them without a key",
   VORK_TO_BAR "key Down End Up\nkey Enter\ndump\nkey Space\ndump\nkey Space\ndump\n"},
  {"EntryOfTwoLines", "an entry of two lines, each with a key",
   VORK_TO_BAR "key Down Right Right Enter\ndump\nkey Space\ndump\nkey Space\ndump\n"},
  {"MouseMoves", "the mouse cursor over the bar, a pull-down and the last cell",
   VORK_TO_BAR "mouse 1 10\ndump\nkey Down\nmouse 5 5\ndump\nmouse 25 80\ndump\n"},
  {"MouseOnTitles", "a press on a title opens its pull-down; the release and a drag",
   VORK_TO_BAR "mouse 1 9\npress\ndump\nrelease\ndump\nmouse 1 17\npress\nmouse 1 26\ndump\n"
   "release\ndump\n"},
  {"MouseOnItem", "a click on an item runs its entry",
   VORK_TO_BAR "mouse 1 9\npress\nrelease\nmouse 4 12\npress\ndump\nrelease\ndump\n"
   "key Space\ndump\n"},
  {"MouseOnButton", "a click on Quit Fast in the quit dialog",
   VORK_TO_DIALOG "mouse 15 63\npress\ndump\nrelease\ndump\n"},
  {"GifsMessage", "the GIFs message", VORK_TO_BAR "key Down Left Left Enter\ndump\nkey Space\ndump\n"},
  {"QuitFast", "Quit Fast", VORK_TO_DIALOG "key Right Enter\ndump\n"},
  {"QuitAnsi", "Quit-ANSI shows quit.ans, then a key ends",
   VORK_TO_DIALOG "key Left Enter\ndump\nkey Space\ndump\n"},
  {"QuitEntry", "the QUIT entry runs its program, then a key ends",
   VORK_TO_BAR "key Down Left Enter\ndump\nkey Space\ndump\n"},
};
// clang-format on

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The scenario with its dump lines naming files in `folder`, and those files.
std::string WithDumps(const std::string& scenario, const fs::path& folder,
                      std::vector<fs::path>* dumps) {
  std::istringstream in(scenario);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line == "dump") {
      dumps->push_back(folder / ("vpc" + std::to_string(dumps->size() + 1) + ".bin"));
      line = "dump " + dumps->back().string();
    }
    out += line + "\n";
  }
  return out;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

struct VpcRun {
  bool ok = false;
  std::string error;
  std::vector<std::vector<uint8_t>> dumps;
};

// `options`: more of vorkmag's options, such as a program to run in place of the native
// front end.
VpcRun RunOnVirtualPc(const std::string& scenario, const std::vector<fs::path>& dump_files,
                      const fs::path& magazine, const std::string& options = "") {
  VpcRun run;
  TempDir work("vpc");
  fs::path script = work.path() / "scenario.txt";
  std::ofstream(script) << scenario;
  fs::path log = work.path() / "log.txt";
  std::string command = std::string(VORK_VORKMAG) + " --dir '" + magazine.string() +
                        "' --script '" + script.string() + "' " + options + " >'" + log.string() +
                        "' 2>&1";
  int status = std::system(command.c_str());
  if (status != 0) {
    run.error = "vorkmag failed (status " + std::to_string(status) + "): " + ReadFile(log);
    return run;
  }
  for (const fs::path& file : dump_files) {
    if (!fs::exists(file)) {
      run.error = "vorkmag --script wrote no dump file " + file.string();
      return run;
    }
    std::string dump = ReadFile(file);
    run.dumps.emplace_back(dump.begin(), dump.end());
  }
  run.ok = true;
  return run;
}

// The names of `folder` with those a run of the magazine still had changed given back: a
// file under a name the issue lacks takes the name of the issue's file of the same bytes
// (every test entry's bytes differ). A real PC stopped inside the magazine keeps those
// names; vorkmag gives them back on its way out.
std::vector<std::string> NamesGivenBack(const fs::path& folder, const fs::path& issue) {
  std::vector<std::string> issue_names = DosNames(issue);
  std::vector<std::string> names;
  for (const std::string& name : DosNames(folder)) {
    std::string given = name;
    if (std::find(issue_names.begin(), issue_names.end(), name) == issue_names.end()) {
      for (const auto& entry : fs::directory_iterator(issue)) {
        if (ReadFile(entry.path()) != ReadFile(folder / name)) continue;
        given = entry.path().filename().string();
        std::transform(given.begin(), given.end(), given.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      }
    }
    names.push_back(given);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FrontEndOnTwoPcs : public testing::TestWithParam<Case> {};

TEST_P(FrontEndOnTwoPcs, SameScreensAndFiles) {
  const Case& c = GetParam();
  TempDir vpc_magazine("vpc-magazine");
  TempDir dos_magazine("dos-magazine");
  TempDir dumps("vpc-dumps");
  CopyFolder(VORK_TEST_MAGAZINE, vpc_magazine.path());
  CopyFolder(VORK_TEST_MAGAZINE, dos_magazine.path());
  std::vector<fs::path> dump_files;
  std::string scenario = WithDumps(c.scenario, dumps.path(), &dump_files);

  VpcRun vpc = RunOnVirtualPc(scenario, dump_files, vpc_magazine.path());
  ASSERT_TRUE(vpc.ok) << c.name << ": " << vpc.error;

  ReplaySetup setup;
  setup.drive_c = dos_magazine.path();
  setup.programs = {"VORKMAG.COM", "VKCMD.COM"};
  setup.before = {"set COMSPEC=D:\\VKCMD.COM"};
  setup.program = "D:\\VORKMAG.COM";
  Replay dos = ReplayInDosbox(scenario, setup);
  ASSERT_TRUE(dos.ok) << c.name << ": " << dos.error;

  ASSERT_EQ(dos.dumps.size(), vpc.dumps.size()) << c.name;
  for (size_t i = 0; i < dos.dumps.size(); ++i) {
    ASSERT_EQ(vpc.dumps[i].size(), vpc::script::kDumpSize) << c.name << ", dump " << i + 1;
    ASSERT_EQ(dos.dumps[i].size(), vpc::script::kDumpSize) << c.name << ", dump " << i + 1;
    EXPECT_EQ(vpc::script::DumpText(vpc.dumps[i]), vpc::script::DumpText(dos.dumps[i]))
        << c.name << ", dump " << i + 1 << " (left: virtual PC, right: DOSBox)\n"
        << c.scenario;
  }
  EXPECT_EQ(DosNames(vpc_magazine.path()), DosNames(VORK_TEST_MAGAZINE))
      << c.name << ": vorkmag leaves the issue's names as it found them";
  EXPECT_EQ(DosNames(vpc_magazine.path()), NamesGivenBack(dos_magazine.path(), VORK_TEST_MAGAZINE))
      << c.name;
}

// The real build on the virtual PC's 386, its commands through the virtual PC's own
// interpreter, against the native front end.
TEST_P(FrontEndOnTwoPcs, TheDosBuildOnTheVirtualPcShowsTheNativeScreens) {
  const Case& c = GetParam();
  TempDir native_magazine("native-magazine");
  TempDir built_magazine("built-magazine");
  TempDir native_dumps("native-dumps");
  TempDir built_dumps("built-dumps");
  CopyFolder(VORK_TEST_MAGAZINE, native_magazine.path());
  CopyFolder(VORK_TEST_MAGAZINE, built_magazine.path());
  fs::copy_file(DosBuildDir() / "VORKMAG.COM", built_magazine.path() / "VORKMAG.COM");
  std::vector<fs::path> native_files;
  std::vector<fs::path> built_files;
  VpcRun native = RunOnVirtualPc(WithDumps(c.scenario, native_dumps.path(), &native_files),
                                 native_files, native_magazine.path());
  ASSERT_TRUE(native.ok) << c.name << ": " << native.error;
  VpcRun built = RunOnVirtualPc(WithDumps(c.scenario, built_dumps.path(), &built_files),
                                built_files, built_magazine.path(), "--cpu 386 --run VORKMAG.COM");
  ASSERT_TRUE(built.ok) << c.name << ": " << built.error;

  ASSERT_EQ(built.dumps.size(), native.dumps.size()) << c.name;
  for (size_t i = 0; i < native.dumps.size(); ++i) {
    EXPECT_EQ(vpc::script::DumpText(built.dumps[i]), vpc::script::DumpText(native.dumps[i]))
        << c.name << ", dump " << i + 1 << " (left: VORKMAG.COM, right: native)\n"
        << c.scenario;
  }
  fs::remove(built_magazine.path() / "VORKMAG.COM");
  // --run journals no renames, so the DOS build leaves the names its last pass gave; the
  // native front end under vorkmag gives them back.
  EXPECT_EQ(NamesGivenBack(built_magazine.path(), VORK_TEST_MAGAZINE),
            DosNames(native_magazine.path()))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FrontEndOnTwoPcs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.id; });

}  // namespace
}  // namespace dosbuild_test
