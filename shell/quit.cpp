// The quit dialog and the ways out. Every way out gives the logo program its stored name
// "QZLOGO.CHR" back before the program ends.
#include "platform/console.h"
#include "platform/near.h"
#include "shell/internal.h"

namespace shell {

namespace {

constexpr int16_t kDialogHandle = 2;
constexpr int16_t kDialogLeft = 10;
constexpr int16_t kDialogTop = 8;
constexpr int16_t kDialogRight = 78;
constexpr int16_t kDialogBottom = 18;
constexpr int16_t kDialogFrame = 2;         // double line
constexpr int16_t kDialogAttribute = 0x74;  // red on light grey
constexpr int16_t kButtonHighlight = 0x79;  // light blue on light grey
constexpr int16_t kButtonNormal = 0x71;     // blue on light grey
constexpr int16_t kButtonFrame = 2;
constexpr int16_t kButtonSpare = 1;
constexpr int16_t kNoHotKey = 0;
constexpr int16_t kButtonRow = 5;

const char kHelpLine[] = "~ Use Arrow keys to switch, and then  press ENTER to Select.";

struct Button {
  int16_t id;
  const char* caption;
  int16_t column;
};
const Button kButtons[] = {{1, "Quit-ANSI", 5}, {2, "Cancel", 27}, {3, "Quit Fast", 48}};

constexpr int16_t kQuitAnsi = 1;
constexpr int16_t kCancel = 2;
constexpr int16_t kQuitFast = 3;

[[noreturn]] void EndStep() {
  platform::CommandRun("ren MAIN.COM QZLOGO.CHR");
  platform::ProgramEnd();
}

}  // namespace

void QuitDialog() {
  MenuBarHide();
  platform::ConsoleClear();

  int16_t left = kDialogLeft, top = kDialogTop, right = kDialogRight, bottom = kDialogBottom;
  int16_t style = kDialogFrame, attribute = kDialogAttribute, handle = kDialogHandle;
  StringArg no_title{0, 0};
  WinOpen(left, top, right, bottom, style, attribute, no_title, ShellArrays().save_area, handle);

  handle = kDialogHandle;
  // The dialog's strings live while it is open; a reader who cancels it again and again
  // must not fill the data segment.
  uint16_t near_mark = platform::NearMark();
  StringArg help = NearString(kHelpLine);
  WinPrint(handle, help);

  for (const Button& button : kButtons) {
    int16_t window = kDialogHandle, id = button.id, hot_key = kNoHotKey, spare = kButtonSpare;
    int16_t highlight = kButtonHighlight, frame = kButtonFrame, normal = kButtonNormal;
    int16_t column = button.column, row = kButtonRow;
    StringArg caption = NearString(button.caption);
    ButtonDefine(window, id, hot_key, spare, highlight, frame, normal, column, row, caption);
  }

  platform::ConsoleLocate(21, 1);
  int16_t current = kCancel;
  int16_t result = 0;
  do {
    int16_t first = 1;
    int16_t count = 3;
    ButtonChoose(current, first, count, result);
    if (current < 1) current = 3;
    if (current > 3) current = 1;
  } while (result == 0);

  switch (result) {
    case kQuitAnsi:
      platform::CommandRun("type quit.ans");
      platform::ConsoleWaitKey();
      platform::ConsoleColor(7, 0, 0);
      platform::ConsoleClear();
      EndStep();
    case kCancel: {
      int16_t close = kDialogHandle;
      WinClose(close);
      platform::NearRelease(near_mark);
      return;
    }
    case kQuitFast:
    default:
      platform::ConsoleColor(7, 0, 0);
      platform::ConsoleClear();
      EndStep();
  }
}

void QuitExit() {
  platform::CommandRun("REN LOG.CHR QUIT.COM|QUIT.COM|REN QUIT.COM LOG.CHR");
  platform::CommandRun("REN MAIN.COM QZLOGO.CHR");
  platform::ConsoleWaitKey();
  platform::ProgramEnd();
}

}  // namespace shell
