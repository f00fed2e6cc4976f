// The console against DOSBox: every ANSI art file, fed from a cleared 80x25 screen in 07
// with the cursor at the top left, must leave the screen and cursor that DOSBox leaves
// after TYPE of it (tests/data/ansi, remade by make_golden.sh there).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/vpc/ansi/ansi_test_util.h"
#include "vpc/ansi/cell_buffer.h"
#include "vpc/ansi/engine.h"
#include "vpc/dos/machine_surface.h"
#include "vpc/script/scenario.h"

namespace vpc::ansi {
namespace {

using testing::ArtBytes;
using testing::DumpDifference;
using testing::GoldenDir;
using testing::ReadFile;
using testing::SharedDir;

const char* const kArt[] = {
    "43-nslv1",    "andyh-ansilove", "bs-alove", "cl!-al02", "cl!-al05",
    "gj-ansilove", "ko-alove",       "n-silove", "rad-love", "yop-ANSilove",
};

// Cells where DOSBox is wrong and the console keeps its own behaviour: there the
// console's screen shows these characters in 07 instead of what DOSBox shows.
struct OwnCells {
  const char* art;
  int row;  // from 0
  int column;
  const char* text;
  const char* why;
};
const OwnCells kOwnCells[] = {
    // DOSBox reads no private marker, so it ends ESC[?33l at the '?' and prints "33l";
    // ANSI.SYS reads past the '?' and 33 is no mode it knows.
    {"gj-ansilove", 0, 0, "   ", "ESC[?33l prints nothing"},
};

std::vector<uint8_t> Expected(const std::string& art) {
  std::vector<uint8_t> dump = ReadFile(GoldenDir() + "/" + art + ".bin");
  if (dump.size() != script::kDumpSize) return dump;
  for (const OwnCells& own : kOwnCells) {
    if (art != own.art) continue;
    for (int i = 0; own.text[i] != '\0'; ++i) {
      size_t cell = static_cast<size_t>(own.row * 80 + own.column + i) * 2;
      dump[cell] = static_cast<uint8_t>(own.text[i]);
      dump[cell + 1] = kDefaultAttribute;
    }
  }
  return dump;
}

std::vector<uint8_t> DumpOf(const CellBuffer& screen) {
  std::vector<uint8_t> dump;
  for (uint16_t cell : screen.cells()) {
    dump.push_back(static_cast<uint8_t>(cell));
    dump.push_back(static_cast<uint8_t>(cell >> 8));
  }
  dump.push_back(static_cast<uint8_t>(screen.cursor().column));
  dump.push_back(static_cast<uint8_t>(screen.cursor().row));
  dump.push_back(3);
  return dump;
}

class Golden : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes_ = ArtBytes(GetParam());
    want_ = Expected(GetParam());
    ASSERT_FALSE(bytes_.empty()) << "cannot read the art " << GetParam() << " in " << SharedDir();
    ASSERT_EQ(want_.size(), script::kDumpSize) << "no reference screen " << GetParam() << ".bin";
  }
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> want_;
};

TEST_P(Golden, CellBufferScreenMatchesDosbox) {
  CellBuffer screen(80, 25);
  Engine engine(screen);
  engine.Write(bytes_.data(), bytes_.size());
  std::vector<uint8_t> got = DumpOf(screen);
  EXPECT_TRUE(got == want_) << DumpDifference(want_, got);
}

TEST_P(Golden, MachineScreenMatchesDosbox) {
  Machine machine;
  MachineSurface surface(machine);
  Engine engine(surface);
  engine.Write(bytes_.data(), bytes_.size());
  std::vector<uint8_t> got = script::DumpScreen(machine);
  EXPECT_TRUE(got == want_) << DumpDifference(want_, got);
}

std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Art, Golden, ::testing::ValuesIn(kArt), TestName);

// A new art file needs its reference screen and a place in the table above.
TEST(GoldenSet, EveryArtFileHasAReferenceScreen) {
  std::set<std::string> listed(std::begin(kArt), std::end(kArt));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SharedDir() + "/ansi-art", error)) {
    if (entry.path().extension() != ".ans") continue;
    std::string name = entry.path().stem().string();
    EXPECT_TRUE(listed.count(name)) << name << ".ans is not in the golden table";
    EXPECT_TRUE(std::filesystem::exists(GoldenDir() + "/" + name + ".bin"))
        << "no " << name << ".bin; run tests/data/ansi/make_golden.sh";
  }
  EXPECT_FALSE(error) << "cannot list " << SharedDir() << "/ansi-art: " << error.message();
}

}  // namespace
}  // namespace vpc::ansi
