// The main loop and the article launcher: the logo and the bar, the reader's choice, and
// the command lines that give a stored .CHR program its .COM name, run it and give it
// its stored name back.
#include "platform/console.h"
#include "platform/dos.h"
#include "shell/internal.h"

namespace shell {

namespace {

constexpr int kHidesBarMenu = 1;

struct LaunchStep {
  const char* line;
  bool wait_key;
};

enum class EntryKind : uint8_t { kSteps, kMessage, kQuit };

struct Entry {
  int menu;
  int item;
  EntryKind kind;
  LaunchStep steps[4];
};

constexpr bool kKey = true;
constexpr bool kNoKey = false;

// clang-format off
const Entry kLauncher[] = {
  {1, 1, EntryKind::kSteps, {{"REN QZNEWS1.CHR NOTICE.COM|NOTICE.COM|REN NOTICE.COM QZNEWS1.CHR", kKey}}},
  {1, 2, EntryKind::kSteps, {{"REN QZNEWS2.CHR NOTICE2.COM|NOTICE2.COM|REN NOTICE2.COM QZNEWS2.CHR", kKey}}},
  {1, 3, EntryKind::kSteps, {{"REN QZNEWS3.CHR NOTICE3.COM|NOTICE3.COM|REN NOTICE3.COM QZNEWS3.CHR", kKey}}},
  {1, 4, EntryKind::kSteps, {{"REN QZNEWS4.CHR NOTICE4A.COM|REN QZNEWS5.CHR NOTICE4B.COM", kNoKey},
                             {"NOTICE4A.COM", kKey},
                             {"NOTICE4B.COM", kNoKey},
                             {"REN NOTICE4A.COM QZNEWS4.CHR|REN NOTICE4B.COM QZNEWS5.CHR", kKey}}},
  {1, 5, EntryKind::kSteps, {{"REN CREDITS.CHR CREDIT.COM|CREDIT.COM|REN CREDIT.COM CREDITS.CHR", kKey}}},

  {2, 1, EntryKind::kSteps, {{"REN GAME1.CHR F29.COM|F29.COM|REN F29.COM GAME1.CHR", kKey}}},
  {2, 2, EntryKind::kSteps, {{"REN GAME2.CHR TENNIS.COM|TENNIS.COM|REN TENNIS.COM GAME2.CHR", kKey}}},
  {2, 3, EntryKind::kSteps, {{"REN GAME3.CHR VIKING.COM|VIKING.COM|REN VIKING.COM GAME3.CHR", kKey}}},
  {2, 4, EntryKind::kSteps, {{"REN GAME4.CHR NO.COM|NO.COM|REN NO.COM GAME4.CHR", kKey}}},
  {2, 5, EntryKind::kSteps, {{"REN GAME5.CHR MIGHTY.COM|MIGHTY.COM|REN MIGHTY.COM GAME5.CHR", kKey}}},
  {2, 6, EntryKind::kSteps, {{"REN GAME6.CHR OPERATE.COM|OPERATE.COM|REN OPERATE.COM GAME6.CHR", kKey}}},
  {2, 7, EntryKind::kSteps, {{"REN GAME7.CHR FATAL.COM|FATAL.COM|REN FATAL.COM GAME7.CHR", kKey}}},
  {2, 8, EntryKind::kSteps, {{"REN GAME9.CHR PICK.COM|PICK.COM|REN PICK.COM GAME9.CHR", kKey}}},
  {2, 9, EntryKind::kSteps, {{"REN GAME10.CHR RAJ.COM|RAJ.COM|REN RAJ.COM GAME10.CHR", kKey}}},
  {2, 10, EntryKind::kSteps, {{"REN GAME11.CHR COMBAT.COM|COMBAT.COM|REN COMBAT.COM GAME11.CHR", kKey}}},

  {3, 1, EntryKind::kSteps, {{"REN QZBOMB1.CHR BOMB1.COM|BOMB1.COM|REN BOMB1.COM QZBOMB1.CHR", kKey},
                             {"REN QZBOMB2.CHR BOMB2.COM|BOMB2.COM|REN BOMB2.COM QZBOMB2.CHR", kKey}}},
  {3, 2, EntryKind::kSteps, {{"REN QZBOMB3.CHR BOMB3.COM|REN QZBOMB4.CHR BOMB4.COM", kNoKey},
                             {"BOMB3.COM", kKey},
                             {"BOMB4.COM|REN BOMB4.COM QZBOMB4.CHR|REN BOMB3.COM QZBOMB3.CHR", kKey}}},
  {3, 3, EntryKind::kSteps, {{"REN QZBOMB5.CHR BOMB5.COM|REN QZBOMB6.CHR BOMB6.COM", kNoKey},
                             {"BOMB5.COM", kKey},
                             {"BOMB6.COM|REN BOMB5.COM QZBOMB5.CHR|REN BOMB6.COM QZBOMB6.CHR", kKey}}},
  {3, 4, EntryKind::kSteps, {{"REN QZBOMB7.CHR BOMB7.COM|REN QZBOMB8.CHR BOMB8.COM", kNoKey},
                             {"BOMB7.COM", kKey},
                             {"BOMB8.COM|REN BOMB7.COM QZBOMB7.CHR|REN BOMB8.COM QZBOMB8.CHR", kKey}}},

  {4, 1, EntryKind::kSteps, {{"REN BBSPROG1.CHR LSD.COM|LSD.COM|REN LSD.COM BBSPROG1.CHR", kKey}}},
  {4, 2, EntryKind::kSteps, {{"REN BBSPROG2.CHR CELERITY.COM|CELERITY.COM|REN CELERITY.COM BBSPROG2.CHR", kKey}}},
  {4, 3, EntryKind::kSteps, {{"REN BBSPROG3.CHR VISION.COM|VISION.COM|REN VISION.COM BBSPROG3.CHR", kKey}}},

  {5, 1, EntryKind::kSteps, {{"REN AFRAID.CHR MEMBERS.COM|MEMBERS.COM|REN MEMBERS.COM AFRAID.CHR", kKey}}},
  {5, 2, EntryKind::kSteps, {{"REN QZSITES.CHR SITES.COM|SITES.COM|REN SITES.COM QZSITES.CHR", kKey}}},
  {5, 3, EntryKind::kSteps, {{"REN QZAPPLY.CHR APPLY.COM|APPLY.COM|REN APPLY.COM QZAPPLY.CHR", kKey}}},

  {6, 1, EntryKind::kSteps, {{"REN QZADD1.CHR ADD1.COM|ADD1.COM|REN ADD1.COM QZADD1.CHR", kKey}}},

  {7, 1, EntryKind::kSteps, {{"REN QZLDADD1.CHR LD1.COM|LD1.COM|REN LD1.COM QZLDADD1.CHR", kKey}}},
  {7, 2, EntryKind::kSteps, {{"REN QZLDADD2.CHR LD2.COM|LD2.COM|REN LD2.COM QZLDADD2.CHR", kKey}}},
  {7, 3, EntryKind::kSteps, {{"REN QZLDADD3.CHR LD3.COM|LD3.COM|REN LD3.COM QZLDADD3.CHR", kKey}}},
  {7, 4, EntryKind::kSteps, {{"REN QZLDADD4.CHR LD4.COM|LD4.COM|REN LD4.COM QZLDADD4.CHR", kKey}}},
  {7, 5, EntryKind::kSteps, {{"REN QZLDADD5.CHR LD5.COM|LD5.COM|REN LD5.COM QZLDADD5.CHR", kKey}}},
  {7, 6, EntryKind::kSteps, {{"REN QZLDADD6.CHR LD6.COM|LD6.COM|REN LD6.COM QZLDADD6.CHR", kKey}}},

  {8, 1, EntryKind::kMessage, {}},
  {9, 1, EntryKind::kQuit, {}},
};
// clang-format on

const char kVgaMessage[] = "Sorry. VGA Gifs will be in shortly.";
const char kMissing[] = " is not in the magazine's folder: this entry has nothing to show.";

// 8.3 names and the ".CHR" that marks a stored program.
constexpr int kNameMax = 12;
const char kStoredExtension[] = ".CHR";

bool Exists(const char* name) {
  return platform::DosAttributes(name).ok();
}

bool EndsWithStoredExtension(const char* name, int length) {
  constexpr int kExtensionLength = sizeof kStoredExtension - 1;
  if (length < kExtensionLength) return false;
  for (int i = 0; i < kExtensionLength; ++i) {
    char c = name[length - kExtensionLength + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kStoredExtension[i]) return false;
  }
  return true;
}

// Copies the word at `*at` (up to a blank, '|' or the end) into `out` and moves past it;
// the word's length, or -1 when it is longer than a file name.
int TakeWord(const char** at, char (&out)[kNameMax + 1]) {
  while (**at == ' ') ++*at;
  int length = 0;
  for (; **at != '\0' && **at != ' ' && **at != '|'; ++*at) {
    if (length < kNameMax) out[length] = **at;
    ++length;
  }
  out[length <= kNameMax ? length : kNameMax] = '\0';
  return length <= kNameMax ? length : -1;
}

// Names, on the console where the interpreter's complaints will follow, every stored
// program the entry's lines rename that is in the folder under neither of its names.
void ReportMissingPrograms(const Entry& entry) {
  for (const LaunchStep& step : entry.steps) {
    if (step.line == nullptr) break;
    for (const char* at = step.line; *at != '\0';) {
      char command[kNameMax + 1];
      char stored[kNameMax + 1];
      char run_name[kNameMax + 1];
      int command_length = TakeWord(&at, command);
      if (command_length == 3 && command[0] == 'R' && command[1] == 'E' && command[2] == 'N') {
        int length = TakeWord(&at, stored);
        if (length > 0 && TakeWord(&at, run_name) > 0 && EndsWithStoredExtension(stored, length) &&
            !Exists(stored) && !Exists(run_name)) {
          char line[kNameMax + sizeof kMissing];
          int end = 0;
          for (int i = 0; i < length; ++i) line[end++] = stored[i];
          for (const char* c = kMissing; *c != '\0'; ++c) line[end++] = *c;
          platform::ConsolePrint(line, end);
        }
      }
      while (*at != '\0' && *at != '|') ++at;
      if (*at == '|') ++at;
    }
  }
}

}  // namespace

void LaunchEntry(int menu, int item) {
  for (const Entry& entry : kLauncher) {
    if (entry.menu != menu || entry.item != item) continue;
    switch (entry.kind) {
      case EntryKind::kMessage: platform::ConsolePrint(kVgaMessage); return;
      case EntryKind::kQuit: QuitExit();
      case EntryKind::kSteps:
        ReportMissingPrograms(entry);
        for (const LaunchStep& step : entry.steps) {
          if (step.line == nullptr) break;
          platform::CommandRun(step.line);
          if (step.wait_key) platform::ConsoleWaitKey();
        }
        return;
    }
  }
  // A selection with no entry does nothing.
}

void MainLoop() {
  for (;;) {
    platform::CommandRun("MAIN.COM");
    MenuBarShow();
    int16_t menu = 0;
    int16_t item = 0;
    int16_t status = kMenuIdle;
    do {
      MenuChoose(menu, item, status);
    } while (status == kMenuIdle);
    if (status == kMenuEscaped) {
      QuitDialog();
    } else if (status == kMenuChosen) {
      if (menu == kHidesBarMenu) MenuBarHide();
      LaunchEntry(menu, item);
    }
  }
}

}  // namespace shell
