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

// The same text written with any system's line ends, in UTF-8 with or without its BOM
// or in CP437, gives the same page.
TEST(Render, TextReadsAnyLineEndsAndEncoding) {
  // "Café ─┤ ░▓ αßΣ ±≤ ½" and a tab, in both encodings.
  const std::string utf8 =
      "Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\xA4 \xE2\x96\x91\xE2\x96\x93 \xCE\xB1\xC3\x9F\xCE\xA3 "
      "\xC2\xB1\xE2\x89\xA4 \xC2\xBD";
  const std::string cp437 = "Caf\x82 \xC4\xB4 \xB0\xB2 \xE0\xE1\xE4 \xF1\xF3 \xAB";
  auto lines = [](const std::string& first, const std::string& end) {
    return Bytes(first + end + "a\tb" + end + end + "end" + end);
  };
  Page want = RenderOk(SourceKind::kText, lines(cp437, "\r\n"));
  EXPECT_EQ(RowText(want, 0, 19), cp437);
  EXPECT_EQ(RowText(want, 1, 10), "a       b ");
  EXPECT_EQ(RowText(want, 3, 4), "end ");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    Encoding encoding;
  };
  const Case cases[] = {
      {"CP437, LF", lines(cp437, "\n"), Encoding::kAuto},
      {"CP437, CR", lines(cp437, "\r"), Encoding::kAuto},
      {"CP437 forced", lines(cp437, "\r\n"), Encoding::kCp437},
      {"UTF-8, LF", lines(utf8, "\n"), Encoding::kAuto},
      {"UTF-8, CR LF", lines(utf8, "\r\n"), Encoding::kAuto},
      {"UTF-8 with BOM", lines("\xEF\xBB\xBF" + utf8, "\n"), Encoding::kAuto},
      {"UTF-8 forced", lines(utf8, "\n"), Encoding::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    std::string error;
    ASSERT_TRUE(
        Render(SourceKind::kText, c.file, RenderOptions{.encoding = c.encoding}, &page, &error))
        << error;
    EXPECT_EQ(page.rows, want.rows);
    EXPECT_EQ(page.cells, want.cells);
    EXPECT_TRUE(page.warnings.empty());
  }
}

// What the page cannot show as the source has it is warned about with its line and
// column: characters CP437 lacks, bytes that are not UTF-8 when UTF-8 is forced, and
// lines wider than the screen (which go on in the next row).
TEST(Render, TextWarnsWhereThePageDiffers) {
  struct Case {
    std::string source;
    Encoding encoding;
    std::string first_row;
    std::vector<std::string> warnings;  // "line:column text"
  };
  const Case cases[] = {
      {"ok \xE2\x80\x94 \xE2\x98\x83\n",
       Encoding::kAuto,
       "ok ? ?",
       {"1:4 U+2014 \"\xE2\x80\x94\" has no CP437 character; shown as ?",
        "1:6 U+2603 \"\xE2\x98\x83\" has no CP437 character; shown as ?"}},
      {"a\nb\r\n\tc\xE2\x80\x9C",
       Encoding::kAuto,
       "a",
       {"3:3 U+201C \"\xE2\x80\x9C\" has no CP437 character; shown as ?"}},
      {"x\x82y", Encoding::kUtf8, "x?y", {"1:2 byte 0x82 is not UTF-8; shown as ?"}},
      {std::string(85, 'w') + "\n" + std::string(80, 'f') + "\n\t" + std::string(80, 't'),
       Encoding::kAuto,
       std::string(80, 'w'),
       {"1:81 the line is 85 columns wide; past column 80 it goes on in the next row",
        "3:74 the line is 88 columns wide; past column 80 it goes on in the next row"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Page page;
    std::string error;
    ASSERT_TRUE(Render(SourceKind::kText, Bytes(c.source), RenderOptions{.encoding = c.encoding},
                       &page, &error))
        << error;
    EXPECT_EQ(RowText(page, 0, static_cast<int>(c.first_row.size())), c.first_row);
    std::vector<std::string> got;
    for (const Warning& w : page.warnings) {
      got.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + " " + w.text);
    }
    EXPECT_EQ(got, c.warnings);
  }
}

// Long texts saved with Unix line ends are as many rows as lines, not a staircase.
TEST(Render, ManyLfLinesAreThatManyRows) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  Page page = RenderOk(SourceKind::kText, Bytes(text + "\n\n"));
  EXPECT_EQ(page.rows, 400);
  EXPECT_EQ(RowText(page, 399, 9), "line 399 ");
}

// A clear of the screen in a colour is a screen of that colour, not a page as long as
// the buffer; rows count up to the last that holds something.
TEST(Render, AColouredClearIsOneScreenOfThatColour) {
  struct Case {
    std::string art;
    int rows;
    uint16_t last_cell;  // row rows-1, column 79
  };
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += "row\r\n";
  const Case cases[] = {
      {"\x1b[0;44m\x1b[2J\x1b[1;33mVorK", kScreenRows, 0x1720},
      {"\x1b[2J\x1b[44mblue\x1b[K", kScreenRows, 0x0720},
      {"\x1b[0;44m\x1b[2J" + tall, kScreenRows + 5, 0x1720},
      {"\x1b[0;44m\x1b[2J" + tall + "\x1b[0m\x1b[2J", kScreenRows, 0x0720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.art);
    Page page = RenderOk(SourceKind::kAnsi, Bytes(c.art));
    EXPECT_EQ(page.rows, c.rows);
    EXPECT_EQ(At(page, page.rows - 1, 79), c.last_cell);
    std::vector<uint8_t> program;
    std::string error;
    EXPECT_TRUE(BuildProgram(page, &program, &error)) << error;
  }
  Page blue = RenderOk(SourceKind::kAnsi, Bytes(cases[0].art));
  EXPECT_EQ(At(blue, 0, 0), 0x1E56);
  EXPECT_EQ(At(blue, 12, 40), 0x1720);
}

// ANSI art saved as UTF-8 with Unix line ends is drawn as the DOS console would draw it
// in CP437 with CR LF; a glyph whose byte the console acts on (the arrows are ESC and
// the end of file) is not sent as that byte.
TEST(Render, AnsiInUtf8WithLfLineEnds) {
  Page page = RenderOk(SourceKind::kAnsi, Bytes("\x1b[31m\xE2\x96\x91\xE2\x96\x93\n"
                                                "next \xE2\x86\x90\xE2\x86\x92\n"));
  EXPECT_EQ(At(page, 0, 0), 0x04B0);
  EXPECT_EQ(At(page, 0, 1), 0x04B2);
  EXPECT_EQ(RowText(page, 1, 8), "next ?? ");
  ASSERT_EQ(page.warnings.size(), 2u);
  EXPECT_EQ(page.warnings[0].line, 2);
  EXPECT_EQ(page.warnings[0].column, 6);
  EXPECT_EQ(page.warnings[0].text,
            "U+2190 \"\xE2\x86\x90\" is a control byte in CP437, which the console acts on; "
            "shown as ?");
  // Art with CR LF line ends keeps a bare LF as the console's line feed.
  Page dos = RenderOk(SourceKind::kAnsi, Bytes("ab\ncd\r\n"));
  EXPECT_EQ(RowText(dos, 1, 4), "  cd");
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
    std::string message;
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
    return RunCommand(command, output);
  }
  // Runs `command` in the shell; its exit status, with what it printed in `output`.
  static int RunCommand(const std::string& command, std::string* output) {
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
    std::string message;
  };
  std::filesystem::create_directory(Path("FOLDER.TXT"));
  // Sparse files of 3 GiB, one byte past the longest source and at it: refused by their
  // size, never read.
  for (const char* name : {"HUGE.TXT", "HUGE.ANS", "HUGE.BIN"}) {
    Write(name, {});
    std::filesystem::resize_file(Path(name), 3ull << 30);
  }
  Write("PAST.TXT", {});
  std::filesystem::resize_file(Path("PAST.TXT"), LargestSource(SourceKind::kText) + 1);
  const Case cases[] = {
      {Path("HUGE.TXT") + " " + Path("OLD.CHR"), 65,
       "HUGE.TXT: 3221225472 bytes, more than any page of its kind comes from"},
      {Path("HUGE.ANS") + " " + Path("OLD.CHR"), 65, "HUGE.ANS: 3221225472 bytes, more than"},
      {Path("HUGE.BIN") + " " + Path("OLD.CHR"), 65, "HUGE.BIN: 3221225472 bytes, more than"},
      {Path("PAST.TXT") + " " + Path("OLD.CHR"), 65,
       "PAST.TXT: " + std::to_string(LargestSource(SourceKind::kText) + 1) + " bytes"},
      {Path("LONG.TXT") + " " + Path("OLD.CHR"), 65, "LONG.TXT: 380 rows need"},
      {Path("ODD.BIN") + " " + Path("OLD.CHR"), 65, "ODD.BIN: 100 bytes of cells"},
      {Path("MISSING.TXT") + " " + Path("OLD.CHR"), 66,
       "the source " + Path("MISSING.TXT") + ": No such file"},
      {Path("FOLDER.TXT") + " " + Path("OLD.CHR"), 64, "FOLDER.TXT is a folder, not a file"},
      {Path("OLD.CHR") + " " + Path("OLD.CHR"), 64, "not an .ANS, .TXT or .BIN file"},
      {Path("LONG.TXT"), 64, "vork-article: OUTPUT is required (see vork-article --help)"},
      {"--encoding latin1 " + Path("LONG.TXT") + " " + Path("OLD.CHR"), 64,
       "--encoding takes auto, cp437 or utf-8, not \"latin1\""},
      {"--frobnicate " + Path("LONG.TXT") + " " + Path("OLD.CHR"), 64,
       "unknown option \"--frobnicate\""},
      {Path("LONG.TXT") + " " + Path("OLD.CHR") + " extra", 64, "unexpected operand \"extra\""},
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
    EXPECT_EQ(Run(Path("NEWS.TXT") + " " + c.output, &output), 73) << c.output;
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

// Help and version go to standard output with status 0; the encoding can be given in both
// forms, and warnings name the source, its line and column.
TEST_F(Command, HelpVersionEncodingAndWarnings) {
  std::string tool = VORK_ARTICLE_TOOL;
  std::string output;
  EXPECT_EQ(RunCommand(tool + " --help 2>/dev/null", &output), 0);
  EXPECT_NE(output.find("Usage: vork-article [OPTION...] SOURCE OUTPUT"), std::string::npos)
      << output;
  EXPECT_NE(output.find("--encoding NAME"), std::string::npos) << output;
  output.clear();
  EXPECT_EQ(RunCommand(tool + " --version 2>/dev/null", &output), 0);
  EXPECT_EQ(output.rfind("vork-article 0.", 0), 0u) << output;

  Write("DASH.TXT", Bytes("Caf\xC3\xA9 \xE2\x80\x94 ok\n"));
  for (const char* form : {"--encoding utf-8 ", "--encoding=UTF-8 ", ""}) {
    output.clear();
    EXPECT_EQ(Run(form + Path("DASH.TXT") + " " + Path("DASH.CHR"), &output), 0) << output;
    EXPECT_EQ(output, Path("DASH.TXT") +
                          ":1:6: warning: U+2014 \"\xE2\x80\x94\" has no CP437 character; "
                          "shown as ?\n")
        << form;
  }
  // Taken as CP437, the same bytes are three glyphs each and no warning.
  output.clear();
  EXPECT_EQ(Run("--encoding cp437 " + Path("DASH.TXT") + " " + Path("DASH.CHR"), &output), 0);
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace article
