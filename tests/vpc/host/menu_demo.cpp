/*
 * Runs a small text-mode menu screen, drawn straight into video memory and driven by the keyboard
 * and mouse interrupts. MenuDemo sets the mode, draws the desk and then polls, taking a waiting
 * key first and looking at the mouse only when there is none. Input moves it between the bar, the
 * pull-down and the dialog. Opening a box saves the cells beneath it in a global buffer and
 * closing writes them back, so an open must be followed by its close before that box opens again.
 * Once the pointer is shown, drawing is done with it hidden.
 */
#include "tests/vpc/host/menu_demo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"

namespace vpc::host::demo {

namespace {

constexpr uint16_t kVideoSegment = 0xB800;
constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kKeyboardInt = 0x16;
constexpr uint8_t kMouseInt = 0x33;
constexpr int kColumns = 80;
constexpr int kRows = 25;

// The low four bits are the foreground colour, the next three the background and bit 7 blinking.
// So 0xCE is a blinking yellow on red, the same background as the dialog's 0x4F.
constexpr uint8_t kBarAttr = 0x70;
constexpr uint8_t kHotAttr = 0x74;
constexpr uint8_t kDeskAttr = 0x17;
constexpr uint8_t kTitleAttr = 0x1F;
constexpr uint8_t kStatusAttr = 0x30;
constexpr uint8_t kBoxAttr = 0x70;
constexpr uint8_t kSelectedAttr = 0x0F;
constexpr uint8_t kShadowAttr = 0x08;
constexpr uint8_t kDialogAttr = 0x4F;
constexpr uint8_t kBlinkingAttr = 0xCE;
constexpr uint8_t kDesk = 0xB1;

// The arrow keys are matched as whole codes with a zero character, while Enter and Escape are
// matched by character alone, whatever their scan code.
constexpr uint16_t kKeyDown = 0x5000;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint16_t kBreak = 0x0000;

// All four edges are inside the box, which makes it 8 rows by 40 columns. The cursor cell lies two
// columns past the end of "Name:".
constexpr int kDialogTop = 8, kDialogLeft = 20, kDialogBottom = 15, kDialogRight = 59;
constexpr int kCursorRow = 12, kCursorColumn = 30;

const char* const kItems[] = {"Open", "Save", "Print", "About", "Leave"};
// Must equal the number of entries in kItems: DrawItems indexes by it and the selection wraps on
// it.
constexpr int kItemCount = 5;

// Room for what the pull-down and its shadow cover.
uint16_t g_saved[(kPullDownHeight + 1) * (kPullDownWidth + 1)];
// The dialog has no shadow, so its own 320 cells are enough.
uint16_t g_dialog_saved[(kDialogBottom - kDialogTop + 1) * (kDialogRight - kDialogLeft + 1)];
bool g_mouse = false;

// A cell is two bytes, the character and then its attribute: row 1, column 2 is at (80 + 2) * 2 =
// 164. Nothing checks the range, so callers must stay on the screen.
uint16_t CellOffset(int row, int column) {
  return static_cast<uint16_t>((row * kColumns + column) * 2);
}

void Put(int row, int column, uint8_t ch, uint8_t attr) {
  pc::PokeW(kVideoSegment, CellOffset(row, column), pc::Word(attr, ch));
}

uint16_t Get(int row, int column) {
  return pc::PeekW(kVideoSegment, CellOffset(row, column));
}

// Cuts the text at the right edge; without that test the rest would run on into the next row.
void Text(int row, int column, const char* text, uint8_t attr) {
  for (int i = 0; text[i] != 0 && column + i < kColumns; ++i) {
    Put(row, column + i, static_cast<uint8_t>(text[i]), attr);
  }
}

void Fill(int row, int left, int right, uint8_t ch, uint8_t attr) {
  for (int column = left; column <= right; ++column) Put(row, column, ch, attr);
}

// Service 1 shows the pointer and 2 hides it. The driver counts hides, so each hide needs one
// matching show or the pointer stays away. Without a mouse this does nothing, which lets callers
// skip the check.
void Mouse(uint16_t service) {
  if (!g_mouse) return;
  pc::Regs r;
  r.ax = service;
  pc::Int(kMouseInt, r);
}

// CX holds the cursor's first and last scan lines: 6 to 7 gives an underline, and bit 13 (0x2000)
// turns the cursor off. The position is set in both cases.
void SetCursor(bool visible, int row, int column) {
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = visible ? 0x0607 : 0x2000;
  pc::Int(kVideoInt, r);
  pc::Regs at;
  at.ax = 0x0200;
  at.dx = pc::Word(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  pc::Int(kVideoInt, at);
}

// Overwrites the whole bottom row, so nothing of a longer earlier line remains. The caller hides
// the pointer first.
void Status(uint16_t key, int mouse_column, int mouse_row, uint16_t buttons) {
  char line[kColumns + 1];
  std::snprintf(line, sizeof line, " Key %04X  Mouse %02d,%02d %u  Down: menu  D: dialog  Q: quit",
                key, mouse_column, mouse_row, buttons);
  Fill(kRows - 1, 0, kColumns - 1, ' ', kStatusAttr);
  Text(kRows - 1, 0, line, kStatusAttr);
}

// "File" takes columns 1 to 4 of row 0, and the click test in MenuDemo relies on that. Each hot
// letter is put after its word, which would otherwise cover the colour. The last row is left to
// Status.
void DrawDesk() {
  Fill(0, 0, kColumns - 1, ' ', kBarAttr);
  Text(0, 1, "File", kBarAttr);
  Put(0, 1, 'F', kHotAttr);
  Text(0, 7, "Edit", kBarAttr);
  Put(0, 7, 'E', kHotAttr);
  Text(0, 13, "Help", kBarAttr);
  Put(0, 13, 'H', kHotAttr);
  for (int row = 1; row < kRows - 1; ++row) Fill(row, 0, kColumns - 1, kDesk, kDeskAttr);
  Text(11, 31, " VORK TERMINAL TEST ", kTitleAttr);
}

// Draws a double-line border and blanks the inside, so a box's contents have to be written
// afterwards.
void Frame(int top, int left, int bottom, int right, uint8_t attr) {
  Put(top, left, 0xC9, attr);
  Put(top, right, 0xBB, attr);
  Put(bottom, left, 0xC8, attr);
  Put(bottom, right, 0xBC, attr);
  for (int column = left + 1; column < right; ++column) {
    Put(top, column, 0xCD, attr);
    Put(bottom, column, 0xCD, attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    Put(row, left, 0xBA, attr);
    Fill(row, left + 1, right - 1, ' ', attr);
    Put(row, right, 0xBA, attr);
  }
}

// Repaints every item, which also takes the highlight off the one selected before. The fill stops
// one column short of the frame on both sides.
void DrawItems(int selected) {
  for (int i = 0; i < kItemCount; ++i) {
    uint8_t attr = i == selected ? kSelectedAttr : kBoxAttr;
    int row = kPullDownTop + 1 + i;
    Fill(row, kPullDownLeft + 1, kPullDownLeft + kPullDownWidth - 2, ' ', attr);
    Text(row, kPullDownLeft + 2, kItems[i], attr);
  }
}

// The saving loops run one row and one column past the box, to take in the shadow. The pointer is
// hidden before the first read; otherwise its altered cell could be saved and put back later as a
// stray mark.
void OpenPullDown(int selected) {
  Mouse(0x0002);
  int i = 0;
  for (int row = kPullDownTop; row <= kPullDownTop + kPullDownHeight; ++row) {
    for (int column = kPullDownLeft; column <= kPullDownLeft + kPullDownWidth; ++column) {
      g_saved[i++] = Get(row, column);
    }
  }
  int bottom = kPullDownTop + kPullDownHeight - 1;
  int right = kPullDownLeft + kPullDownWidth - 1;
  Frame(kPullDownTop, kPullDownLeft, bottom, right, kBoxAttr);
  DrawItems(selected);
  // The shadow: the cells right of and below the box keep their characters, dimmed.
  for (int row = kPullDownTop + 1; row <= bottom + 1; ++row) {
    Put(row, right + 1, static_cast<uint8_t>(Get(row, right + 1)), kShadowAttr);
  }
  // Starts one column in, as the loop above starts one row down, which sets the shadow off from
  // the box. The corner cell was dimmed by that loop.
  for (int column = kPullDownLeft + 1; column <= right; ++column) {
    Put(bottom + 1, column, static_cast<uint8_t>(Get(bottom + 1, column)), kShadowAttr);
  }
  Mouse(0x0001);
}

// Walks the cells in the same order as OpenPullDown, since the buffer holds no positions.
void ClosePullDown() {
  Mouse(0x0002);
  int i = 0;
  for (int row = kPullDownTop; row <= kPullDownTop + kPullDownHeight; ++row) {
    for (int column = kPullDownLeft; column <= kPullDownLeft + kPullDownWidth; ++column) {
      pc::PokeW(kVideoSegment, CellOffset(row, column), g_saved[i++]);
    }
  }
  Mouse(0x0001);
}

void OpenDialog() {
  Mouse(0x0002);
  int i = 0;
  for (int row = kDialogTop; row <= kDialogBottom; ++row) {
    for (int column = kDialogLeft; column <= kDialogRight; ++column)
      g_dialog_saved[i++] = Get(row, column);
  }
  Frame(kDialogTop, kDialogLeft, kDialogBottom, kDialogRight, kDialogAttr);
  Text(kDialogTop, kDialogLeft + 2, " Dialog ", kDialogAttr);
  Text(kDialogTop + 2, kDialogLeft + 3, "Leave the test?", kDialogAttr);
  Put(kDialogTop + 2, kDialogLeft + 19, '!', kBlinkingAttr);
  Text(kCursorRow, kDialogLeft + 3, "Name:", kDialogAttr);
  Text(kDialogBottom - 1, kDialogLeft + 8, "[ Enter: OK ]  [ Esc: Cancel ]", kDialogAttr);
  SetCursor(true, kCursorRow, kCursorColumn);
  Mouse(0x0001);
}

// Restores the cells and turns off the text cursor that OpenDialog showed.
void CloseDialog() {
  Mouse(0x0002);
  int i = 0;
  for (int row = kDialogTop; row <= kDialogBottom; ++row) {
    for (int column = kDialogLeft; column <= kDialogRight; ++column) {
      pc::PokeW(kVideoSegment, CellOffset(row, column), g_dialog_saved[i++]);
    }
  }
  SetCursor(false, 0, 0);
  Mouse(0x0001);
}

enum class State { kBar, kPullDown, kDialog };

}  // namespace

// Returns 0 when q is pressed at the bar and 1 on a break code in any state. The screen is left as
// it stands.
int MenuDemo() {
  pc::Regs mode;
  mode.ax = 0x0003;
  pc::Int(kVideoInt, mode);
  SetCursor(false, 0, 0);
  DrawDesk();
  pc::Regs reset;
  reset.ax = 0x0000;
  pc::Int(kMouseInt, reset);
  // Service 0 answers 0xFFFF in AX when a driver is present, with the number of buttons in BX. The
  // reset leaves the pointer hidden, so the first Status needs no hide and the one show comes
  // after it.
  g_mouse = reset.ax == 0xFFFF && reset.bx != 0;
  Status(0, 0, 0, 0);
  Mouse(0x0001);

  State state = State::kBar;
  int selected = 0;
  uint16_t last_key = 0;
  // No real cell is -1, so the first mouse poll always counts as a change. The key path prints 0
  // until then.
  int mouse_column = -1, mouse_row = -1;
  uint16_t mouse_buttons = 0;
  for (;;) {
    pc::Regs poll;
    // The enhanced services, so that F11, F12 and the extra Ctrl and Alt keys show too.
    poll.ax = 0x1100;
    pc::Int(kKeyboardInt, poll);
    // Service 11h sets the zero flag when no key waits, and otherwise leaves the key in the
    // buffer; service 10h below takes it out.
    if (poll.zero()) {
      if (!g_mouse) continue;
      pc::Regs m;
      m.ax = 0x0003;
      pc::Int(kMouseInt, m);
      // The driver counts in pixels, 8 to a cell even in text mode: 32 across is column 4.
      int column = m.cx / 8, row = m.dx / 8;
      if (column == mouse_column && row == mouse_row && m.bx == mouse_buttons) continue;
      // True only on the poll where the left button goes down, so holding it does not act again.
      // It needs the old buttons and must come before they are updated.
      bool pressed = (m.bx & 1) != 0 && (mouse_buttons & 1) == 0;
      mouse_column = column;
      mouse_row = row;
      mouse_buttons = m.bx;
      Mouse(0x0002);
      Status(last_key, mouse_column, mouse_row, mouse_buttons);
      Mouse(0x0001);
      if (!pressed) continue;
      bool on_file = row == 0 && column >= 1 && column <= 4;
      if (state == State::kBar && on_file) {
        selected = 0;
        OpenPullDown(selected);
        state = State::kPullDown;
      } else if (state == State::kPullDown && !on_file) {
        ClosePullDown();
        state = State::kBar;
      }
      continue;
    }
    pc::Regs read;
    read.ax = 0x1000;
    pc::Int(kKeyboardInt, read);
    uint16_t key = read.ax;
    last_key = key;
    // The grey cursor keys give E0 for a character; they work as the keypad's do.
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
    Mouse(0x0002);
    Status(last_key, mouse_column < 0 ? 0 : mouse_column, mouse_row < 0 ? 0 : mouse_row,
           mouse_buttons);
    Mouse(0x0001);
    if (key == kBreak) return 1;
    uint8_t ch = static_cast<uint8_t>(key);
    switch (state) {
      case State::kBar:
        if (key == kKeyDown) {
          selected = 0;
          OpenPullDown(selected);
          state = State::kPullDown;
        } else if (ch == 'd' || ch == 'D') {
          OpenDialog();
          state = State::kDialog;
        } else if (ch == 'q' || ch == 'Q') {
          return 0;
        }
        break;
      case State::kPullDown:
        if (key == kKeyDown || key == kKeyUp) {
          // Moving up adds 4 instead of subtracting 1, so the remainder never goes negative: from
          // 0 up gives 4, and from 4 down gives 5 % 5 = 0.
          selected = (selected + (key == kKeyDown ? 1 : kItemCount - 1)) % kItemCount;
          Mouse(0x0002);
          DrawItems(selected);
          Mouse(0x0001);
        } else if (ch == kEnter || ch == kEscape) {
          ClosePullDown();
          state = State::kBar;
        }
        break;
      case State::kDialog:
        if (ch == kEnter || ch == kEscape) {
          CloseDialog();
          state = State::kBar;
        }
        break;
    }
  }
}

}  // namespace vpc::host::demo
