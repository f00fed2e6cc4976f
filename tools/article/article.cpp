// SAUCE fields and offsets from the SAUCE 00 standard (ACiD Productions): a record of
// 128 bytes at the end of the file, "SAUCE00" first, optionally preceded by a comment
// block of "COMNT" and 64-byte lines, and by the 0x1A that ends the art for TYPE.
#include "tools/article/article.h"

#include <algorithm>
#include <cstring>

#include "vpc/ansi/cell_buffer.h"
#include "vpc/ansi/engine.h"

namespace article {

namespace {

constexpr size_t kSauceBytes = 128;
constexpr size_t kCommentLineBytes = 64;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint16_t kBlankCell = 0x0720;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr int kTabStop = 8;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tail[i]) return false;
  }
  return true;
}

// The bytes of the art: before the SAUCE block and, for text, before the first 0x1A.
std::vector<uint8_t> Content(const std::vector<uint8_t>& file, const std::optional<Sauce>& sauce,
                             bool stop_at_end_of_file) {
  size_t end = sauce ? sauce->start : file.size();
  if (stop_at_end_of_file) {
    end = static_cast<size_t>(
        std::find(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end), kEndOfFile) -
        file.begin());
  }
  return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
}

// Rows that hold something: up to the last one that differs from the buffer's bottom
// row, which the art never reaches and which holds what a clear of the screen left (a
// coloured clear colours every row without filling it).
int ContentRows(const vpc::ansi::CellBuffer& buffer) {
  int columns = buffer.columns();
  int bottom = buffer.rows() - 1;
  uint16_t blank = buffer.cell(bottom, 0);
  for (int column = 1; column < columns; ++column) {
    if (buffer.cell(bottom, column) != blank) return buffer.rows();
  }
  for (int row = bottom; row > 0; --row) {
    for (int column = 0; column < columns; ++column) {
      if (buffer.cell(row - 1, column) != blank) return row;
    }
  }
  return 0;
}

// Rows of `width` columns from a rendered buffer, placed at the left of 80-column rows.
void TakeRows(const vpc::ansi::CellBuffer& buffer, Page* page) {
  page->rows = std::max(ContentRows(buffer), kScreenRows);
  page->cells.assign(static_cast<size_t>(page->rows) * kScreenColumns, kBlankCell);
  int rows = std::min(page->rows, buffer.rows());
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < buffer.columns(); ++column) {
      page->cells[static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column)] =
          buffer.cell(row, column);
    }
  }
}

std::string TooLong() {
  return "longer than " + std::to_string(kMaxRows) + " rows, more than any program can hold";
}

// ANSI art is drawn for the DOS console, which wraps at once (and art moves the cursor on
// from there). Art saved with Unix line ends (LF and no CR anywhere) gets the DOS ones.
bool RenderAnsi(const std::vector<uint8_t>& content, int width, Encoding encoding, Page* page,
                std::string* error) {
  Decoded decoded = DecodeSource(content, encoding, true, &page->warnings);
  std::vector<uint8_t>& bytes = decoded.bytes;
  bool has_cr = std::find(bytes.begin(), bytes.end(), kCr) != bytes.end();
  if (!has_cr && std::find(bytes.begin(), bytes.end(), kLf) != bytes.end()) {
    std::vector<uint8_t> dos;
    for (uint8_t byte : bytes) {
      if (byte == kLf) dos.push_back(kCr);
      dos.push_back(byte);
    }
    bytes.swap(dos);
  }
  vpc::ansi::CellBuffer buffer(width, kMaxRows, vpc::ansi::Bottom::kStop);
  vpc::ansi::Engine engine(buffer);
  engine.Write(bytes.data(), bytes.size());
  if (buffer.overflowed()) {
    *error = TooLong();
    return false;
  }
  TakeRows(buffer, page);
  return true;
}

// Text shows every byte as its glyph but the line ends and tabs. A line that fills all 80
// columns and then ends takes one row, not two.
bool RenderText(const std::vector<uint8_t>& content, Encoding encoding, Page* page,
                std::string* error) {
  Decoded decoded = DecodeSource(content, encoding, false, &page->warnings);
  std::vector<uint16_t> cells;
  int row = 0;
  int column = 0;
  int width = 0;             // of the current line, in screen columns
  int wrapped_warning = -1;  // the current line's warning about its width
  auto put = [&](uint8_t code) {
    if (column == kScreenColumns) ++row, column = 0;
    if (row >= kMaxRows) return false;
    size_t at = static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column);
    if (cells.size() <= at) cells.resize((at / kScreenColumns + 1) * kScreenColumns, kBlankCell);
    cells[at] = static_cast<uint16_t>(kBlankCell & 0xFF00) | code;
    ++column, ++width;
    return true;
  };
  auto end_line = [&] {
    if (wrapped_warning >= 0) {
      page->warnings[static_cast<size_t>(wrapped_warning)].text =
          "the line is " + std::to_string(width) + " columns wide; past column 80 it goes on " +
          "in the next row";
    }
    ++row, column = 0, width = 0, wrapped_warning = -1;
  };
  const std::vector<uint8_t>& bytes = decoded.bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t byte = bytes[i];
    if (byte == kCr && i + 1 < bytes.size() && bytes[i + 1] == kLf) continue;
    if (byte == kCr || byte == kLf) {
      end_line();
      continue;
    }
    if (width == kScreenColumns && wrapped_warning < 0) {
      wrapped_warning = static_cast<int>(page->warnings.size());
      page->warnings.push_back({decoded.lines[i], decoded.columns[i], ""});
    }
    int count = byte == kTab ? kTabStop - width % kTabStop : 1;
    for (int k = 0; k < count; ++k) {
      if (!put(byte == kTab ? ' ' : byte)) {
        *error = TooLong();
        return false;
      }
    }
  }
  if (column > 0 || width > 0) end_line();
  if (row > kMaxRows) {
    *error = TooLong();
    return false;
  }
  // Blank rows at the end hold nothing.
  int rows = static_cast<int>(cells.size() / kScreenColumns);
  while (rows > 0 && std::all_of(cells.begin() + (rows - 1) * kScreenColumns,
                                 cells.begin() + rows * kScreenColumns,
                                 [](uint16_t cell) { return cell == kBlankCell; })) {
    --rows;
  }
  page->rows = std::max(rows, kScreenRows);
  cells.resize(static_cast<size_t>(page->rows) * kScreenColumns, kBlankCell);
  page->cells = std::move(cells);
  return true;
}

bool RenderBinary(const std::vector<uint8_t>& file, const std::optional<Sauce>& sauce, Page* page,
                  std::string* error) {
  std::vector<uint8_t> bytes = Content(file, sauce, false);
  if (sauce && sauce->data_type == kSauceBinaryText) {
    if (sauce->file_type != 0 && sauce->file_type * 2 != kScreenColumns) {
      *error = "binary text " + std::to_string(sauce->file_type * 2) +
               " columns wide; only 80-column rows can be shown";
      return false;
    }
    if (sauce->file_size != 0 && sauce->file_size <= bytes.size()) bytes.resize(sauce->file_size);
  }
  // The 0x1A that ends the cells for TYPE is not a cell.
  if (bytes.size() % kRowBytes == 1 && bytes.back() == kEndOfFile) bytes.pop_back();
  if (bytes.size() % kRowBytes != 0) {
    *error = std::to_string(bytes.size()) + " bytes of cells are no whole number of 160-byte rows";
    return false;
  }
  int rows = static_cast<int>(bytes.size() / kRowBytes);
  if (rows > kMaxRows) {
    *error = std::to_string(rows) + " rows, more than the " + std::to_string(kMaxRows) +
             " any program can hold";
    return false;
  }
  page->rows = std::max(rows, kScreenRows);
  page->cells.assign(static_cast<size_t>(page->rows) * kScreenColumns, kBlankCell);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    page->cells[i] = static_cast<uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  }
  return true;
}

}  // namespace

size_t LargestSource(SourceKind kind) {
  // 255 comment lines, their "COMNT", the record and the 0x1A before them.
  constexpr size_t kLargestSauce = 1 + 5 + 255 * kCommentLineBytes + kSauceBytes;
  // A colour and a cursor move before every cell: far more than any art needs.
  constexpr size_t kAnsiBytesPerCell = 32;
  constexpr size_t kCells = static_cast<size_t>(kMaxRows) * kScreenColumns;
  switch (kind) {
    case SourceKind::kBinary: return static_cast<size_t>(kMaxRows) * kRowBytes + kLargestSauce;
    case SourceKind::kText:
      return 3 + kCells * 4 + static_cast<size_t>(kMaxRows) * 2 + kLargestSauce;
    case SourceKind::kAnsi: return kCells * kAnsiBytesPerCell + kLargestSauce;
  }
  return 0;
}

std::optional<SourceKind> KindOfPath(const std::string& path) {
  if (EndsWith(path, ".ANS")) return SourceKind::kAnsi;
  if (EndsWith(path, ".TXT")) return SourceKind::kText;
  if (EndsWith(path, ".BIN")) return SourceKind::kBinary;
  return std::nullopt;
}

std::optional<Sauce> ReadSauce(const std::vector<uint8_t>& file) {
  if (file.size() < kSauceBytes) return std::nullopt;
  const uint8_t* record = file.data() + file.size() - kSauceBytes;
  if (std::memcmp(record, "SAUCE00", 7) != 0) return std::nullopt;
  Sauce sauce;
  sauce.file_size = Le32(record + 90);
  sauce.data_type = record[94];
  sauce.file_type = record[95];
  sauce.tinfo1 = Le16(record + 96);
  sauce.tinfo2 = Le16(record + 98);
  uint8_t comment_lines = record[104];
  sauce.flags = record[105];
  sauce.start = file.size() - kSauceBytes;
  size_t comments = 5 + kCommentLineBytes * comment_lines;
  if (comment_lines > 0 && sauce.start >= comments &&
      std::memcmp(file.data() + sauce.start - comments, "COMNT", 5) == 0) {
    sauce.start -= comments;
  }
  return sauce;
}

bool Render(SourceKind kind, const std::vector<uint8_t>& file, const RenderOptions& options,
            Page* page, std::string* error) {
  std::optional<Sauce> sauce = ReadSauce(file);
  page->ice = sauce &&
              (sauce->data_type == kSauceCharacter || sauce->data_type == kSauceBinaryText) &&
              (sauce->flags & kSauceIceColours) != 0;
  page->warnings.clear();
  switch (kind) {
    case SourceKind::kBinary: return RenderBinary(file, sauce, page, error);
    case SourceKind::kText:
      return RenderText(Content(file, sauce, true), options.encoding, page, error);
    case SourceKind::kAnsi: {
      int width = kScreenColumns;
      if (sauce && sauce->data_type == kSauceCharacter && sauce->tinfo1 != 0) width = sauce->tinfo1;
      if (width > kScreenColumns) {
        *error =
            "drawn " + std::to_string(width) + " columns wide (SAUCE); the screen has 80 columns";
        return false;
      }
      return RenderAnsi(Content(file, sauce, true), width, options.encoding, page, error);
    }
  }
  return false;
}

bool Render(SourceKind kind, const std::vector<uint8_t>& file, Page* page, std::string* error) {
  return Render(kind, file, RenderOptions{}, page, error);
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& bytes) {
  size_t count = bytes.size();
  constexpr size_t kMinRun = 3;
  constexpr size_t kMaxRun = 0x7F + kMinRun;
  constexpr size_t kMaxLiteral = 0x80;
  std::vector<uint8_t> out;
  std::vector<uint8_t> literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out.push_back(static_cast<uint8_t>(literal.size() - 1));
    out.insert(out.end(), literal.begin(), literal.end());
    literal.clear();
  };
  size_t i = 0;
  while (i < count) {
    uint8_t value = bytes[i];
    size_t run = 1;
    while (i + run < count && run < kMaxRun && bytes[i + run] == value) ++run;
    if (run >= kMinRun) {
      flush();
      out.push_back(static_cast<uint8_t>(0x80 | (run - kMinRun)));
      out.push_back(value);
      i += run;
    } else {
      literal.push_back(value);
      if (literal.size() == kMaxLiteral) flush();
      ++i;
    }
  }
  flush();
  return out;
}

size_t Unpack(const uint8_t* packed, size_t size, uint8_t* out, size_t count, size_t stride) {
  size_t in = 0;
  size_t written = 0;
  while (written < count) {
    if (in >= size) return 0;
    uint8_t control = packed[in++];
    size_t n = (control & 0x80) ? (control & 0x7F) + 3u : control + 1u;
    n = std::min(n, count - written);
    if (control & 0x80) {
      if (in >= size) return 0;
      uint8_t value = packed[in++];
      for (size_t k = 0; k < n; ++k) out[(written++) * stride] = value;
    } else {
      if (in + n > size) return 0;
      for (size_t k = 0; k < n; ++k) out[(written++) * stride] = packed[in++];
    }
  }
  return in;
}

bool BuildProgram(const Page& page, std::vector<uint8_t>* program, std::string* error) {
  size_t cell_count = static_cast<size_t>(page.rows) * kScreenColumns;
  if (page.rows < kScreenRows || page.cells.size() != cell_count) {
    *error = "the page is not whole rows of at least one screen";
    return false;
  }
  std::vector<uint8_t> characters(cell_count);
  std::vector<uint8_t> attributes(cell_count);
  for (size_t i = 0; i < cell_count; ++i) {
    characters[i] = static_cast<uint8_t>(page.cells[i]);
    attributes[i] = static_cast<uint8_t>(page.cells[i] >> 8);
  }
  std::vector<uint8_t> packed = Pack(characters);
  std::vector<uint8_t> packed_attributes = Pack(attributes);
  packed.insert(packed.end(), packed_attributes.begin(), packed_attributes.end());

  const std::vector<uint8_t>& stub = Stub();
  size_t file_bytes = stub.size() + kHeaderBytes + packed.size();
  // The page is unpacked behind the program, from the next paragraph on.
  size_t buffer = (kPspBytes + file_bytes + 15) / 16 * 16;
  size_t page_bytes = cell_count * 2;
  size_t limit = kSegmentBytes - kStackBytes;
  if (buffer + page_bytes > limit) {
    size_t room = limit - kPspBytes;
    *error =
        std::to_string(page.rows) + " rows need " +
        std::to_string(buffer + page_bytes - kPspBytes) +
        " bytes as a program (its code and packed cells, then the unpacked page); a .COM has " +
        std::to_string(room) + " (64 KiB less the PSP and stack)";
    return false;
  }
  program->assign(stub.begin(), stub.end());
  program->push_back(static_cast<uint8_t>(page.rows));
  program->push_back(static_cast<uint8_t>(page.rows >> 8));
  program->push_back(static_cast<uint8_t>(buffer));
  program->push_back(static_cast<uint8_t>(buffer >> 8));
  program->push_back(page.ice ? kFlagIce : 0);
  program->push_back(0);
  program->insert(program->end(), packed.begin(), packed.end());
  return true;
}

}  // namespace article
