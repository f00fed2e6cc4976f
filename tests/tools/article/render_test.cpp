// The builder's front half: reading sources into pages of cells, packing them, and the
// command's handling of bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/article/article_test_util.h"
#include "tools/article/article.h"

namespace article {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::RenderOk;
using testing::SharedArt;
using testing::WithSauce;

uint16_t At(const Page& page, int row, int column) {
  return page.cells[static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column)];
}

std::string RowText(const Page& page, int row, int count) {
  std::string text;
  for (int column = 0; column < count; ++column) {
    text += static_cast<char>(At(page, row, column) & 0xFF);
  }
  return text;
}

TEST(Render, TextIsPlainCp437UpToItsEnd) {
  std::string line(85, 'x');
  Page page = RenderOk(SourceKind::kText, Bytes("A\x1b[31mB\tC\r\n" + line +
                                                "\r\nend\x1a"
                                                "after"));
  EXPECT_EQ(RowText(page, 0, 12), "A\x1b[31mB C   ");
  EXPECT_EQ(At(page, 0, 1), 0x071B);
  // A line longer than the screen goes on in the next row, as TYPE shows it.
  EXPECT_EQ(RowText(page, 2, 6), "xxxxx ");
  EXPECT_EQ(RowText(page, 3, 4), "end ");
  EXPECT_EQ(page.rows, kScreenRows);
  EXPECT_FALSE(page.ice);
}

TEST(Render, AnsiStopsAtItsEndAndFollowsTheSauceWidth) {
  std::string art = "\x1b[1;33;44m" + std::string(45, 'w') + "\x1b[0m";
  Page wide = RenderOk(SourceKind::kAnsi, Bytes(art));
  EXPECT_EQ(At(wide, 0, 44), 0x1E77);
  EXPECT_EQ(At(wide, 1, 0), 0x0720);
  // Drawn 40 columns wide: the art wraps at column 40, the rest of the row stays blank.
  Page narrow =
      RenderOk(SourceKind::kAnsi, WithSauce(Bytes(art), kSauceCharacter, 1, 40, kSauceIceColours));
  EXPECT_EQ(At(narrow, 0, 39), 0x1E77);
  EXPECT_EQ(At(narrow, 0, 40), 0x0720);
  EXPECT_EQ(At(narrow, 1, 4), 0x1E77);
  EXPECT_TRUE(narrow.ice);
  Page page;
  std::string error;
  EXPECT_FALSE(
      Render(SourceKind::kAnsi, WithSauce(Bytes(art), kSauceCharacter, 1, 132, 0), &page, &error));
  EXPECT_NE(error.find("132 columns"), std::string::npos) << error;
}

// A text line that fills the row and ends takes one row; in ANSI art, drawn for the DOS
// console, the line end after a full row starts another row.
TEST(Render, FullRowsEndLikeTheirKindOfSource) {
  std::string rule(80, '=');
  Page text = RenderOk(SourceKind::kText, Bytes(rule + "\r\nnext\r\n" + rule + rule + "x"));
  EXPECT_EQ(RowText(text, 1, 4), "next");
  EXPECT_EQ(RowText(text, 3, 2), "==");
  EXPECT_EQ(RowText(text, 4, 2), "x ");
  Page art = RenderOk(SourceKind::kAnsi, Bytes(rule + "\r\nnext"));
  EXPECT_EQ(RowText(art, 1, 4), "    ");
  EXPECT_EQ(RowText(art, 2, 4), "next");
}

// Long art is one tall page: rows past the screen are kept, not scrolled away. Its last
// rows are what DOSBox shows after TYPE of it, above the line the cursor ends on.
TEST(Render, TallAnsiBecomesOnePage) {
  Page page = RenderOk(SourceKind::kAnsi, ReadFile(SharedArt("bs-alove.ans")));
  ASSERT_EQ(page.rows, 59);
  std::vector<uint8_t> dosbox = ReadFile(std::string(VORK_ANSI_GOLDEN_DIR) + "/bs-alove.bin");
  ASSERT_EQ(dosbox.size(), 4003u);
  EXPECT_EQ(dosbox[4001], kScreenRows - 1);
  for (int row = 0; row < kScreenRows - 1; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      ASSERT_EQ(At(page, page.rows - (kScreenRows - 1) + row, column),
                dosbox[at] | (dosbox[at + 1] << 8))
          << "screen row " << row << " column " << column;
    }
  }
}

TEST(Render, BinaryIsWholeRowsOfCells) {
  std::vector<uint8_t> cells;
  for (int i = 0; i < 30 * kRowBytes; ++i) cells.push_back(static_cast<uint8_t>(i * 7));
  Page page = RenderOk(SourceKind::kBinary, cells);
  EXPECT_EQ(page.rows, 30);
  EXPECT_EQ(At(page, 29, 79), (cells[30 * kRowBytes - 1] << 8) | cells[30 * kRowBytes - 2]);

  cells.resize(2 * kRowBytes);
  Page small = RenderOk(SourceKind::kBinary, WithSauce(cells, kSauceBinaryText, 40, 0, 0x01));
  EXPECT_EQ(small.rows, kScreenRows);
  EXPECT_EQ(At(small, 1, 79), (cells[2 * kRowBytes - 1] << 8) | cells[2 * kRowBytes - 2]);
  EXPECT_EQ(At(small, 2, 0), 0x0720);

  struct Bad {
    std::vector<uint8_t> file;
    const char* message;
  };
  const Bad bad[] = {
      {std::vector<uint8_t>(kRowBytes + 3, 0x41), "163 bytes"},
      {WithSauce(cells, kSauceBinaryText, 80, 0, 0), "160 columns"},
      {std::vector<uint8_t>(static_cast<size_t>(kMaxRows + 1) * kRowBytes, 0x41), "410 rows"},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(Render(SourceKind::kBinary, b.file, &page, &error)) << b.message;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

TEST(Render, KindComesFromTheExtension) {
  EXPECT_EQ(KindOfPath("a/QZLOGO.ANS"), SourceKind::kAnsi);
  EXPECT_EQ(KindOfPath("news.txt"), SourceKind::kText);
  EXPECT_EQ(KindOfPath("SCREEN.Bin"), SourceKind::kBinary);
  EXPECT_EQ(KindOfPath("VORK.asm"), std::nullopt);
  EXPECT_EQ(KindOfPath("ANS"), std::nullopt);
}

TEST(Pack, UnpacksToWhatWasPacked) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {1},
      {1, 1},
      {1, 1, 1},
      std::vector<uint8_t>(130, 9),
      std::vector<uint8_t>(131, 9),
      std::vector<uint8_t>(1000, 0),
      {1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5},
  };
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 700; ++i) mixed.push_back(static_cast<uint8_t>(i % 5 == 0 ? 0 : i));
  std::vector<std::vector<uint8_t>> all = inputs;
  all.push_back(mixed);
  for (const std::vector<uint8_t>& input : all) {
    std::vector<uint8_t> packed = Pack(input);
    std::vector<uint8_t> out(input.size() * 2, 0xEE);
    size_t used = Unpack(packed.data(), packed.size(), out.data(), input.size(), 2);
    EXPECT_EQ(used, input.empty() ? 0 : packed.size()) << "input of " << input.size();
    for (size_t i = 0; i < input.size(); ++i) {
      ASSERT_EQ(out[i * 2], input[i]) << "byte " << i << " of " << input.size();
      ASSERT_EQ(out[i * 2 + 1], 0xEE) << "byte " << i << " of " << input.size();
    }
  }
  // A screen of blanks packs into a few bytes.
  EXPECT_LE(Pack(std::vector<uint8_t>(2000, ' ')).size(), 32u);
}

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vork-article-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Runs the command; its exit status, with what it printed in `output`.
  int Run(const std::string& arguments, std::string* output) {
    std::string command = std::string(VORK_ARTICLE_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The folder's names, hidden ones too, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
};

TEST_F(Command, WritesTheProgram) {
  Write("NEWS.TXT", Bytes("Hello\r\n"));
  std::string output;
  EXPECT_EQ(Run(Path("NEWS.TXT") + " " + Path("NEWS.CHR"), &output), 0) << output;
  std::vector<uint8_t> program = ReadFile(Path("NEWS.CHR"));
  ASSERT_GT(program.size(), Stub().size());
  EXPECT_TRUE(std::equal(Stub().begin(), Stub().end(), program.begin()));
}

// A source that cannot be built says why and leaves an older program as it was.
TEST_F(Command, FailuresSayWhyAndKeepTheOldOutput) {
  Write("OLD.CHR", Bytes("old"));
  std::string long_text;
  for (int i = 0; i < 380; ++i) long_text += "line " + std::to_string(i) + "\r\n";
  Write("LONG.TXT", Bytes(long_text));
  Write("ODD.BIN", std::vector<uint8_t>(100, 0x41));
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {Path("LONG.TXT") + " " + Path("OLD.CHR"), 1, "LONG.TXT: 380 rows need"},
      {Path("ODD.BIN") + " " + Path("OLD.CHR"), 1, "ODD.BIN: 100 bytes of cells"},
      {Path("MISSING.TXT") + " " + Path("OLD.CHR"), 1, "MISSING.TXT: cannot be read"},
      {Path("OLD.CHR") + " " + Path("OLD.CHR"), 1, "not an .ANS, .TXT or .BIN file"},
      {Path("LONG.TXT"), 2, "usage: vork-article SOURCE OUTPUT"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.arguments, &output), c.status) << c.arguments;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << ": " << output;
    EXPECT_EQ(ReadFile(Path("OLD.CHR")), Bytes("old")) << c.arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("OLD.CHR.part")));
}

// Only a regular file, and never the source, is replaced; whatever else the output
// names, or lies beside it, is left as it was.
TEST_F(Command, RefusesOutputsThatAreNotItsOwnToReplace) {
  Write("NEWS.TXT", Bytes("Hello\r\n"));
  ASSERT_EQ(::mkfifo(Path("PIPE.CHR").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("DIR.CHR"));
  std::filesystem::create_symlink(Path("NEWS.TXT"), Path("LINK.CHR"));
  std::filesystem::create_hard_link(Path("NEWS.TXT"), Path("SAME.TXT"));
  // A device node of our own (null's numbers) where we may make one, since a builder that
  // replaces devices would replace /dev/null for root; elsewhere /dev/null, which only
  // root can replace.
  std::string device = Path("NULL.CHR");
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) device = "/dev/null";
  struct Case {
    std::string output;
    const char* message;
  };
  const Case cases[] = {
      {device, ": is a device"},
      {Path("PIPE.CHR"), "PIPE.CHR: is a FIFO"},
      {Path("DIR.CHR"), "DIR.CHR: is a directory"},
      {Path("DIR.CHR") + "/", "DIR.CHR/: names a directory"},
      {Path("LINK.CHR"), "LINK.CHR: is a symbolic link"},
      {Path("NEWS.TXT"), "NEWS.TXT: is the source itself"},
      {Path("SAME.TXT"), "SAME.TXT: is the source itself"},
      {Path("NO/NEWS.CHR"), "NEWS.CHR: cannot make a file beside it"},
      {"''", "the output's name is empty"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(Path("NEWS.TXT") + " " + c.output, &output), 1) << c.output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.output << ": " << output;
  }
  struct stat st {};
  EXPECT_TRUE(::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
  EXPECT_TRUE(::lstat(Path("PIPE.CHR").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(::lstat(Path("LINK.CHR").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(Path("NEWS.TXT")), Bytes("Hello\r\n"));
  std::vector<std::string> names = {"DIR.CHR", "LINK.CHR", "NEWS.TXT", "PIPE.CHR", "SAME.TXT"};
  if (device != "/dev/null") names.insert(names.begin() + 3, "NULL.CHR");
  EXPECT_EQ(Names(), names) << "only what the test made is there";
}

// A file that merely has the name a temporary file might get is never touched, and an
// older program is replaced keeping its permissions.
TEST_F(Command, KeepsFilesBesideTheOutputAndTheOutputsPermissions) {
  Write("NEWS.TXT", Bytes("Hello\r\n"));
  Write("NEWS.CHR", Bytes("old"));
  Write("NEWS.CHR.part", Bytes("someone's"));
  ASSERT_EQ(::chmod(Path("NEWS.CHR").c_str(), 0640), 0);
  std::string output;
  ASSERT_EQ(Run(Path("NEWS.TXT") + " " + Path("NEWS.CHR"), &output), 0) << output;
  EXPECT_GT(ReadFile(Path("NEWS.CHR")).size(), Stub().size());
  EXPECT_EQ(ReadFile(Path("NEWS.CHR.part")), Bytes("someone's"));
  struct stat st {};
  ASSERT_EQ(::stat(Path("NEWS.CHR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.CHR", "NEWS.CHR.part", "NEWS.TXT"}));
}

}  // namespace
}  // namespace article
