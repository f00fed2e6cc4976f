// The article builder: turns an article source (.ANS ANSI art, .TXT text or .BIN
// raw cells) into a DOS program that shows it, a .COM made of our stub and the page of
// cells packed behind it.
#ifndef VORK_TOOLS_ARTICLE_ARTICLE_H_
#define VORK_TOOLS_ARTICLE_ARTICLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/article/decode.h"

namespace article {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kRowBytes = kScreenColumns * 2;
// A .COM lives in one 64 KiB segment: the PSP below it, the stack at its top.
inline constexpr size_t kSegmentBytes = 0x10000;
inline constexpr size_t kPspBytes = 0x100;
inline constexpr size_t kStackBytes = 0x200;
// Header after the stub: rows, page buffer offset, flags, spare byte.
inline constexpr size_t kHeaderBytes = 6;
inline constexpr uint8_t kFlagIce = 0x01;

enum class SourceKind : uint8_t { kAnsi, kText, kBinary };

// The source kind named by a file's extension (any case), if it names one.
std::optional<SourceKind> KindOfPath(const std::string& path);

// A SAUCE record (the 128 bytes at the end of many ANSI art files) as far as the builder
// reads it. Layout from the SAUCE 00 standard.
struct Sauce {
  uint8_t data_type = 0;   // 1 character (ASCII, ANSI), 5 binary text
  uint8_t file_type = 0;   // for binary text: the width in columns / 2
  uint16_t tinfo1 = 0;     // for character files: the width in columns
  uint16_t tinfo2 = 0;     // for character files: the number of lines
  uint32_t file_size = 0;  // bytes of the art before the record
  uint8_t flags = 0;       // bit 0: iCE colours
  // Where the record, with the comment block before it, begins in the file.
  size_t start = 0;
};
inline constexpr uint8_t kSauceCharacter = 1;
inline constexpr uint8_t kSauceBinaryText = 5;
inline constexpr uint8_t kSauceIceColours = 0x01;

std::optional<Sauce> ReadSauce(const std::vector<uint8_t>& file);

// A rendered article: 80-column rows of cells (character low, attribute high), at least
// one screenful.
struct Page {
  int rows = 0;
  std::vector<uint16_t> cells;
  bool ice = false;
  // What the page shows otherwise than the source has it.
  std::vector<Warning> warnings;
};

struct RenderOptions {
  // Of .TXT and .ANS sources.
  Encoding encoding = Encoding::kAuto;
};

// Renders a source file's bytes. Text takes CR LF, LF and CR line ends alike and tab stops
// every 8 columns; a line over 80 columns goes on in the next row. On failure returns
// false with `error` saying why.
bool Render(SourceKind kind, const std::vector<uint8_t>& file, const RenderOptions& options,
            Page* page, std::string* error);
bool Render(SourceKind kind, const std::vector<uint8_t>& file, Page* page, std::string* error);

// Packs bytes: a control byte c < 0x80 is followed by c+1 bytes as they are; c >= 0x80 by
// one byte that stands for (c & 0x7F) + 3 copies of itself.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& bytes);
// The reverse, into every `stride`-th byte of `out` (for checking what Pack wrote).
// Returns the number of packed bytes read, or 0 when they end too soon.
size_t Unpack(const uint8_t* packed, size_t size, uint8_t* out, size_t count, size_t stride);

// The program that shows `page`. Fails when the page does not fit a .COM's segment.
bool BuildProgram(const Page& page, std::vector<uint8_t>* program, std::string* error);

// The assembled stub the programs start with; the header follows it directly.
const std::vector<uint8_t>& Stub();

// Most rows any page can have: a whole segment of cells.
inline constexpr int kMaxRows = static_cast<int>(kSegmentBytes / kRowBytes);

// The longest source of a kind that can still become a page, so that a longer one is
// refused by its size before it is read: kMaxRows rows of raw cells, or of 80
// characters of four bytes of UTF-8 each and a CR LF in text, or of cells each behind an
// escape sequence in ANSI art; and the largest SAUCE block after them.
size_t LargestSource(SourceKind kind);

}  // namespace article

#endif  // VORK_TOOLS_ARTICLE_ARTICLE_H_
