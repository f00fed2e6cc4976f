// DIR with /W /P /S /B /A and /O, in the layout of MS-DOS 6.22's: sizes with commas
// between thousands, dates as mm-dd-yy, times on the twelve-hour clock, and the totals
// and free bytes at the end.
#include "command/shell.h"

namespace command {

namespace {

using platform::DosFound;

constexpr int kMostSorted = 128;  // the entries /O sorts in one directory
// Five cells of kWideWidth make 5 * 16 = 80 columns, a full row of the text screen.
constexpr int kWideColumns = 5;
constexpr int kWideWidth = 16;
constexpr int kPageLines = 23;

const char kFileNotFound[] = "File not found";
const char kInvalidSwitch[] = "Invalid switch - ";

// The switches and running counts of one DIR command, handed by reference through the recursion of
// ListDirectory. The fields `files`, `bytes` and `column` start again in each directory, while the
// all_ fields, `directories` and `any` grow over the whole run. Dir zeroes it before any switch is
// read.
struct Listing {
  bool wide, pause, bare, subdirectories;
  uint8_t want_set, want_clear;  // attributes an entry must have, and must not have
  bool all;                      // /A: hidden and system entries too
  // Room for seven characters and the NUL that After stops at.
  char order[8];                 // /O's letters, '-' before one that is reversed
  bool sorted;
  int lines;              // lines shown since the last pause
  int column;             // /W: entries on the current line
  uint32_t files, bytes;  // in the current directory
  uint32_t all_files, all_bytes, directories;
  // Set once a directory has shown a match; Dir reads it to choose between totals and "File not
  // found".
  bool any;
  // Points into Dir's own frame, so it is good only until Dir returns.
  DosFound* sort_room;
  uint16_t dot_date, dot_time;  // the directory's own, for its "." and ".."           //
                                // kMostSorted entries, shared by every directory /S visits
};

void Line(Listing& listing, const char* text) {
  OutLine(text);
  // The test of `pause` comes first, so lines are counted only under /P. The count goes back to
  // zero after the key, which gives the next page its full 23 lines.
  if (!listing.pause || ++listing.lines < kPageLines) return;
  Out("Press any key to continue . . .");
  WaitForKey();
  Out("\r\n");
  listing.lines = 0;
}

// The search mask can only add kinds of entry to what DOS returns, so narrowing is done here. With
// /A's value "H-D", want_set holds the hidden bit and want_clear the directory bit: a hidden file
// passes, a hidden directory does not.
bool Wanted(const Listing& listing, const DosFound& found) {
  if (found.name[0] == '\0') return false;
  if ((found.attributes & listing.want_set) != listing.want_set) return false;
  return (found.attributes & listing.want_clear) == 0;
}

// "COMMAND  COM        54,645 05-31-94   6:22a"
void Entry(Listing& listing, const char* directory, const DosFound& found) {
  bool folder = (found.attributes & platform::kDosAttrDirectory) != 0;
  // Directories add nothing to the counts, so the "file(s)" figure in the totals is of files
  // alone.
  if (!folder) {
    ++listing.files;
    listing.bytes += found.size;
  }
  char line[96] = "";
  if (listing.bare) {
    // A bare listing names no "." or "..".
    if (found.name[0] == '.') return;
    // A bare listing has no "Directory of" heading, so under /S each name carries its path.
    if (listing.subdirectories) {
      Append(line, sizeof line, directory);
      if (line[Length(line) - 1] != '\\') Append(line, sizeof line, "\\");
    }
    Append(line, sizeof line, found.name);
    return Line(listing, line);
  }
  // Finds where the name splits: "COMMAND.COM" gives 7, so the base is "COMMAND" and the extension
  // "COM". A name with no dot stops at its NUL and gets an empty extension.
  int dot = 0;
  while (found.name[dot] != '\0' && found.name[dot] != '.') ++dot;
  // "." and ".." have no extension.
  if (dot == 0) dot = Length(found.name);
  char base[16], extension[8];
  Copy(base, sizeof base, found.name, dot);
  Copy(extension, sizeof extension, found.name[dot] == '.' ? found.name + dot + 1 : "", 3);
  if (listing.wide) {
    // An 8.3 name is at most 12 characters, 14 with the brackets, so a cell of 16 still leaves
    // blanks between columns.
    char name[20] = "";
    if (folder) Append(name, sizeof name, "[");
    Append(name, sizeof name, found.name);
    if (folder) Append(name, sizeof name, "]");
    char cell[24];
    PadRight(cell, sizeof cell, name, kWideWidth);
    Out(cell);
    // Cells go out without a line end; the fifth ends the row through Line, so /P counts rows and
    // not entries.
    if (++listing.column == kWideColumns) {
      listing.column = 0;
      Line(listing, "");
    }
    return;
  }
  PadRight(line, sizeof line, base, 9);
  char part[24];
  PadRight(part, sizeof part, extension, 3);
  Append(line, sizeof line, part);
  if (folder) {
    // Fills the same 15 columns as a file's size, which is 14 for the number and one blank, so
    // that the dates line up.
    Append(line, sizeof line, " <DIR>         ");
  } else {
    char number[16];
    Number(found.size, true, number);
    PadLeft(part, sizeof part, number, 14);
    Append(line, sizeof line, part);
    Append(line, sizeof line, " ");
  }
  bool dots = found.name[0] == '.';
  uint16_t stamp_date = dots ? listing.dot_date : found.date;
  uint16_t stamp_time = dots ? listing.dot_time : found.time;
  // DOS packs a date as seven bits of years since 1980, four of month and five of day. 0x1CBF
  // gives 14, 5 and 31, shown as 05-31-94.
  int month = (stamp_date >> 5) & 15, day = stamp_date & 31,
      year = (1980 + (stamp_date >> 9)) % 100;
  // The hour is in the top five bits and the minute in the next six: 0x32C0 is 6:22. The low five
  // bits hold seconds, which DIR does not show.
  int hour = stamp_time >> 11, minute = (stamp_time >> 5) & 63;
  char date[24] = {static_cast<char>('0' + month / 10),
                   static_cast<char>('0' + month % 10),
                   '-',
                   static_cast<char>('0' + day / 10),
                   static_cast<char>('0' + day % 10),
                   '-',
                   static_cast<char>('0' + year / 10),
                   static_cast<char>('0' + year % 10),
                   ' ',
                   ' ',
                   '\0'};
  // Hours 0 and 12 both show as 12, and 13 shows as 1; the letter after the minutes tells the
  // halves of the day apart.
  int twelve = hour % 12 == 0 ? 12 : hour % 12;
  AppendChar(date, sizeof date, twelve >= 10 ? static_cast<char>('0' + twelve / 10) : ' ');
  AppendChar(date, sizeof date, static_cast<char>('0' + twelve % 10));
  AppendChar(date, sizeof date, ':');
  AppendChar(date, sizeof date, static_cast<char>('0' + minute / 10));
  AppendChar(date, sizeof date, static_cast<char>('0' + minute % 10));
  AppendChar(date, sizeof date, hour >= 12 ? 'p' : 'a');
  Append(line, sizeof line, date);
  Line(listing, line);
}

// Whether `a` comes after `b` in /O's order.
bool After(const Listing& listing, const DosFound& a, const DosFound& b) {
  // Keys are tried from left to right and the first that tells the two apart decides. With "GN",
  // two directories tie on G and are then ordered by name.
  for (int i = 0; listing.order[i] != '\0'; ++i) {
    bool reverse = listing.order[i] == '-';
    // The minus belongs to the next letter only, so "-SN" puts large files first but names of
    // equal size in rising order.
    if (reverse) ++i;
    char key = listing.order[i];
    long difference = 0;
    switch (key) {
      case 'N':
      case 'E': {
        const char* x = a.name;
        const char* y = b.name;
        // Both pointers move to the dot, so the comparison covers the extension alone. A name
        // without one stops at its NUL, which sorts before '.', and so comes first.
        if (key == 'E') {
          while (*x != '\0' && *x != '.') ++x;
          while (*y != '\0' && *y != '.') ++y;
        }
        while (*x != '\0' && *x == *y) {
          ++x;
          ++y;
        }
        // The casts make characters above 127 sort after the ASCII ones even where char is signed.
        difference = static_cast<unsigned char>(*x) - static_cast<unsigned char>(*y);
        break;
      }
      // Compared rather than subtracted, because the difference of two unsigned sizes could wrap
      // round.
      case 'S': difference = a.size < b.size ? -1 : a.size > b.size ? 1 : 0; break;
      case 'D': {
        // With the date in the high half and the time in the low half, one comparison orders by
        // date first and then by time.
        uint32_t x = static_cast<uint32_t>(a.date) << 16 | a.time;
        uint32_t y = static_cast<uint32_t>(b.date) << 16 | b.time;
        difference = x < y ? -1 : x > y ? 1 : 0;
        break;
      }
      case 'G': {
        // Directories first.
        int x = (a.attributes & platform::kDosAttrDirectory) ? 0 : 1;
        int y = (b.attributes & platform::kDosAttrDirectory) ? 0 : 1;
        difference = x - y;
        break;
      }
      default: break;
    }
    // Only a strict difference counts in either direction; the sort in ListDirectory relies on
    // equal entries giving false.
    if (difference != 0) return reverse ? difference < 0 : difference > 0;
  }
  return false;
}

// DOS returns ordinary files whatever the mask, and these bits ask for further kinds. The walk
// into subdirectories uses the same mask, so hidden directories are entered only with /A.
uint16_t SearchAttributes(const Listing& listing) {
  return listing.all
             ? platform::kDosAttrHidden | platform::kDosAttrSystem | platform::kDosAttrDirectory
             : platform::kDosAttrDirectory;
}

// Serves both one directory's totals and the grand totals of /S, which is why the figures are
// passed in and not read from the listing.
void Totals(Listing& listing, uint32_t files, uint32_t bytes) {
  char count[16], size[20], line[64];
  Number(files, true, count);
  Number(bytes, true, size);
  PadLeft(line, sizeof line, count, 9);
  Append(line, sizeof line, " file(s)");
  char part[24];
  PadLeft(part, sizeof part, size, 15);
  Append(line, sizeof line, part);
  Append(line, sizeof line, " bytes");
  Line(listing, line);
}

// Lists the entries of `directory` (ending in "\") that match `pattern`.
void ListDirectory(Listing& listing, const char* directory, const char* pattern) {
  char search[kPathMax];
  Copy(search, kPathMax, directory, Length(directory));
  Append(search, kPathMax, pattern);
  listing.files = 0;
  listing.bytes = 0;
  listing.column = 0;
  bool header = false;
  // Prints the heading once at most. Under /S it is called only when a match turns up, so
  // directories without one leave no heading behind.
  auto show_header = [&] {
    if (header || listing.bare) return;
    header = true;
    char line[kPathMax + 16] = " Directory of ";
    Append(line, sizeof line, directory);
    int n = Length(line);
    // The root keeps its "\"; any other directory is named without it.
    if (n > 17 && line[n - 1] == '\\') line[n - 1] = '\0';
    if (listing.subdirectories && listing.any) Line(listing, "");
    Line(listing, line);
    Line(listing, "");
  };
  // "." and ".." carry the time the directory itself has.
  DosFound self = {};
  // Three characters is a root, which has no entry of its own to look up; its stamps stay zero.
  if (Length(directory) > 3) {
    char own[kPathMax];
    // The search needs the directory's own name, so the closing "\" is left off.
    Copy(own, kPathMax, directory, Length(directory) - 1);
    platform::DosFindFirst(
        own, platform::kDosAttrDirectory | platform::kDosAttrHidden | platform::kDosAttrSystem,
        &self);
  }
  // Entry takes these for the dot entries. A deeper call overwrites them, which does no harm
  // because this directory's entries are all shown before the descent.
  listing.dot_date = self.date;
  listing.dot_time = self.time;
  // Without /S the directory is named even when nothing in it matches.
  if (!listing.subdirectories) show_header();
  bool matched = false;
  DosFound found;
  platform::DosResult result = platform::DosFindFirst(search, SearchAttributes(listing), &found);
  if (listing.sorted) {
    DosFound* entries = listing.sort_room;
    int count = 0;
    for (; result.ok(); result = platform::DosFindNext(&found)) {
      // The bound keeps the store inside sort_room, while the loop still runs the search to its
      // end.
      if (Wanted(listing, found) && count < kMostSorted) entries[count++] = found;
    }
    // An insertion sort. Entries move up only past ones that After puts strictly behind them, so
    // equal entries keep the order in which DOS found them.
    for (int i = 1; i < count; ++i) {
      DosFound moving = entries[i];
      int j = i;
      for (; j > 0 && After(listing, entries[j - 1], moving); --j) entries[j] = entries[j - 1];
      entries[j] = moving;
    }
    for (int i = 0; i < count; ++i) {
      show_header();
      matched = true;
      Entry(listing, directory, entries[i]);
    }
  } else {
    for (; result.ok(); result = platform::DosFindNext(&found)) {
      if (!Wanted(listing, found)) continue;
      show_header();
      matched = true;
      Entry(listing, directory, found);
    }
  }
  // Ends a row that holds fewer than five cells, so the totals start on a line of their own.
  if (listing.wide && listing.column != 0) Line(listing, "");
  if (matched) {
    listing.any = true;
    ++listing.directories;
    listing.all_files += listing.files;
    listing.all_bytes += listing.bytes;
    if (!listing.bare) Totals(listing, listing.files, listing.bytes);
  }
  if (!listing.subdirectories) return;
  // Then every subdirectory, each a listing of its own.
  char sub_search[kPathMax];
  Copy(sub_search, kPathMax, directory, Length(directory));
  // The descent looks at every name, not at `pattern`: DIR *.TXT /S must still enter directories
  // whose names do not end in .TXT.
  Append(sub_search, kPathMax, "*.*");
  platform::DosResult sub = platform::DosFindFirst(sub_search, SearchAttributes(listing), &found);
  for (; sub.ok(); sub = platform::DosFindNext(&found)) {
    // Following "." or ".." would lead back to this directory or its parent and the recursion
    // would not end.
    if ((found.attributes & platform::kDosAttrDirectory) == 0 || found.name[0] == '.') continue;
    char inner[kPathMax];
    Copy(inner, kPathMax, directory, Length(directory));
    Append(inner, kPathMax, found.name);
    // The callee joins names straight onto its directory, so the path has to end in "\".
    Append(inner, kPathMax, "\\");
    // Each level has its own `found`, so this loop goes on where it was after the call. The shared
    // sort_room is free again by now, since this level's sorted entries have been printed.
    ListDirectory(listing, inner, pattern);
  }
}

// /A's letters: D, H, S, R and A, each with "-" before it for "not".
bool ReadAttributes(const Word& value, Listing* listing) {
  listing->all = true;
  bool negate = false;
  for (int i = 0; i < value.length; ++i) {
    char ch = Upper(value.start[i]);
    if (ch == '-') {
      negate = true;
      continue;
    }
    uint8_t bit = 0;
    switch (ch) {
      case 'D': bit = platform::kDosAttrDirectory; break;
      case 'H': bit = platform::kDosAttrHidden; break;
      case 'S': bit = platform::kDosAttrSystem; break;
      case 'R': bit = platform::kDosAttrReadOnly; break;
      case 'A': bit = platform::kDosAttrArchive; break;
      default: return false;
    }
    if (negate) {
      listing->want_clear |= bit;
    } else {
      listing->want_set |= bit;
    }
    // A minus lasts for one letter: "-HS" excludes hidden entries but demands system ones.
    negate = false;
  }
  return true;
}

bool ReadOrder(const Word& value, Listing* listing) {
  listing->sorted = true;
  if (value.length == 0) {
    // /O without letters puts directories first, then sorts by name.
    Copy(listing->order, sizeof listing->order, "GN", 2);
    return true;
  }
  int n = 0;
  // Stops at seven characters, which leaves the last byte of `order` for the NUL.
  for (int i = 0; i < value.length && n + 1 < static_cast<int>(sizeof listing->order); ++i) {
    char ch = Upper(value.start[i]);
    if (ch != '-' && ch != 'N' && ch != 'E' && ch != 'S' && ch != 'D' && ch != 'G') return false;
    listing->order[n++] = ch;
  }
  listing->order[n] = '\0';
  return true;
}

}  // namespace

void Dir(Shell&, const char* rest) {
  Arguments args;
  ParseArguments(rest, "WPSBAOL", &args);
  if (args.bad_switch.start != nullptr) {
    return Message(kInvalidSwitch, args.bad_switch.start + 1, args.bad_switch.length - 1);
  }
  if (args.count > 1)
    return Message("Too many parameters - ", args.words[1].start, args.words[1].length);
  // Zeroing matters: the totals, `any` and `sorted` are not set anywhere else before they are
  // used.
  Listing listing = {};
  DosFound sort_room[kMostSorted];
  listing.sort_room = sort_room;
  listing.wide = Has(args, 'W');
  listing.pause = Has(args, 'P');
  listing.bare = Has(args, 'B');
  listing.subdirectories = Has(args, 'S');
  // Without /A, hidden and system entries stay out of sight.
  listing.want_clear = platform::kDosAttrHidden | platform::kDosAttrSystem;
  if (Has(args, 'A')) {
    // The default exclusion goes before the letters are read, because a value such as "-H" puts
    // its own bit back into want_clear.
    listing.want_clear = 0;
    if (!ReadAttributes(args.switch_values['A' - 'A'], &listing)) {
      return Message("Parameter value not allowed - ", args.switch_values['A' - 'A'].start,
                     args.switch_values['A' - 'A'].length);
    }
  }
  if (Has(args, 'O') && !ReadOrder(args.switch_values['O' - 'A'], &listing)) {
    return Message("Parameter value not allowed - ", args.switch_values['O' - 'A'].start,
                   args.switch_values['O' - 'A'].length);
  }

  // What to list: a directory lists all of it; a name without an extension is NAME.*.
  char given[kPathMax] = "";
  if (args.count == 1) Copy(given, kPathMax, args.words[0].start, args.words[0].length);
  char directory[kPathMax], pattern[16];
  int name_at = NameStart(given);
  // A name with wildcards is not tried as a directory, and no name at all means the current one.
  if (given[0] == '\0' || (!HasWildcards(given) && IsDirectory(given))) {
    if (!FullPath(given[0] == '\0' ? "." : given, directory)) return Message(kInvalidDrive);
    Copy(pattern, sizeof pattern, "*.*", 3);
  } else {
    char head[kPathMax];
    // Splits the argument at its last part: what stands before name_at is resolved to a full path
    // and the rest becomes the pattern.
    Copy(head, kPathMax, given, name_at);
    if (!FullPath(head[0] == '\0' ? "." : head, directory)) return Message(kInvalidDrive);
    Copy(pattern, sizeof pattern, given + name_at, Length(given + name_at));
    bool dot = false;
    for (int i = 0; pattern[i] != '\0'; ++i) dot = dot || pattern[i] == '.';
    // "README" becomes "README.*" and "*" becomes "*.*", while a pattern that has a dot anywhere
    // stays as typed.
    if (!dot) Append(pattern, sizeof pattern, ".*");
  }
  if (directory[Length(directory) - 1] != '\\') Append(directory, kPathMax, "\\");

  uint32_t free_bytes = 0, total_bytes = 0;
  // DOS numbers drives from 1 here, so 'C' gives 3.
  uint8_t drive = static_cast<uint8_t>(directory[0] - 'A' + 1);
  // Asked before anything is printed, so a bad drive gives the message alone without a heading.
  if (!platform::DosFreeSpace(drive, &free_bytes, &total_bytes)) return Message(kInvalidDrive);
  if (!listing.bare) {
    Line(listing, "");
    // The drives of this PC carry no label and no serial number.
    char line[40] = " Volume in drive ";
    AppendChar(line, sizeof line, directory[0]);
    Append(line, sizeof line, " has no label");
    Line(listing, line);
  }
  ListDirectory(listing, directory, pattern);
  if (!listing.any) {
    if (!listing.bare && listing.subdirectories) Line(listing, "");
    return Message(kFileNotFound);
  }
  if (listing.bare) return;
  if (listing.subdirectories) {
    Line(listing, "");
    Line(listing, "     Total files listed:");
    Totals(listing, listing.all_files, listing.all_bytes);
  }
  char number[20], line[64];
  Number(free_bytes, true, number);
  // The width of 32 puts this number under the byte totals, which end at 9 + 8 + 15 = 32 in
  // Totals.
  PadLeft(line, sizeof line, number, 32);
  Append(line, sizeof line, " bytes free");
  Line(listing, line);
}

}  // namespace command
