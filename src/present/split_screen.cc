/*
 * Shows a node channel as stacked windows and puts each member's keystrokes into the right one.
 * SplitScreenReset builds the window table from the node records, and the other methods work on
 * that table until SplitScreenCheck finds a member gone and has it rebuilt. A byte taken by
 * ShowMemberKey goes to one of three editing methods, which keep stored line and screen in step.
 * The windows share one terminal cursor, so those methods place it before they draw.
 */
#include "present/split_screen.h"

#include "config/settings.h"
#include "log/logs.h"
#include "present/display_file.h"
#include "present/prompt_file.h"
#include "shared/node_file.h"
#include "shared/stream_file.h"
#include "term/terminal.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kTopLine = 186, kHeading = 187, kManName = 189, kWomanName = 190;
// The rows the windows share: 2 to 22, a heading row each.
constexpr int kFirstTop = 2;
constexpr int kRows = 21;
constexpr int kNameColumn = 3;
// A window line wraps after this many characters.
constexpr int kLastColumn = 78;
constexpr std::size_t kLineChars = 80;
constexpr int kStartFillers = 3;

}  // namespace

void SplitScreen::SplitScreenReset() {
  logs_.LogActivity("Split Screen Reset");
  for (SplitWindow& window : windows_) {
    window = SplitWindow{};
  }
  const int own_node = nodes_.own_node();
  const NodeRecord& own = nodes_.own();
  int count = 1;
  const NodeFile::Batch batch(nodes_);
  for (int n = 1; n <= settings_.nodeRecords; ++n) {
    if (n == own_node) {
      continue;
    }
    NodeRecord member;
    nodes_.ReadNode(n, &member);
    if (member.session_state() != SessionState::SplitScreen || member.channel != own.channel) {
      continue;
    }
    // A member past the sixth gets no window.
    if (++count > kWindows) {
      count = kWindows;
      continue;
    }
    windows_[count].name = member.userName;
    windows_[count].node = n;
    windows_[count].gender = member.gender;
  }
  windows_[kOwnWindow].name = own.userName;
  windows_[kOwnWindow].node = own_node;
  windows_[kOwnWindow].gender = own.gender;
  // Integer division gives each window the same share, and one row of it goes to the heading. Four
  // windows get 21 / 4 = 5 rows: height 4, headings on rows 2, 7, 12 and 17, and row 22 left over.
  const int height = kRows / count - 1;
  for (int k = 1; k <= count; ++k) {
    SplitWindow& window = windows_[k];
    window.used = true;
    window.top = k == 1 ? kFirstTop : windows_[k - 1].top + windows_[k - 1].height + 1;
    window.height = height;
    if (k > 1) {
      streams_.StreamCatchUp(window.node);
    }
  }
  Draw();
  for (int i = 0; i < kStartFillers; ++i) {
    streams_.StreamPut(own_node, 0);
  }
}

void SplitScreen::Draw() {
  terminal_.SendText("\f");
  display_.ShowDisplayFile("PRESPLIT");
  terminal_.MoveCursor(1, 1);
  terminal_.SendText(prompts_.GetPrompt(kTopLine));
  for (const SplitWindow& window : windows_) {
    if (!window.used) {
      continue;
    }
    terminal_.MoveCursor(1, window.top);
    terminal_.SendText(prompts_.GetPrompt(kHeading));
    terminal_.MoveCursor(kNameColumn, window.top);
    terminal_.SendText(prompts_.GetPrompt(window.gender == 2 ? kWomanName : kManName));
    terminal_.SendText(window.name);
  }
}

void SplitScreen::SplitScreenCheck() {
  for (int k = 1; k <= kWindows; ++k) {
    const SplitWindow& window = windows_[k];
    if (!window.used) {
      continue;
    }
    NodeRecord member;
    nodes_.ReadNode(window.node, &member);
    // The name is compared too, because the node number may by now belong to another caller. Only
    // members in the table are checked, so a new arrival is not noticed here.
    if (member.userName != window.name || member.session_state() != SessionState::SplitScreen ||
        member.channel != nodes_.own().channel) {
      SplitScreenReset();
      return;
    }
  }
}

void SplitScreen::PlaceCursor(int k) {
  const SplitWindow& window = windows_[k];
  const int row = window.top + window.line;
  if (terminal_.cursor_column() != window.column || terminal_.cursor_row() != row) {
    terminal_.MoveCursor(window.column, row);
  }
}

void SplitScreen::WindowPutChar(int k, char ch) {
  if (!Valid(k) || !windows_[k].used) {
    return;
  }
  SplitWindow& window = windows_[k];
  PlaceCursor(k);
  terminal_.SendText(std::string(1, ch));
  std::string& text = window.lines[window.line];
  if (text.size() < kLineChars) {
    text += ch;
  }
  // The 78th character raises column to 79 and wraps at once, so the current line is never a full
  // one. Column stays one more than the number of characters stored in the line.
  if (++window.column > kLastColumn) {
    WindowNewLine(k);
  }
  PlaceCursor(k);
}

void SplitScreen::WindowBackspace(int k) {
  // An empty line stops here: a backspace never reaches back into the line above.
  if (!Valid(k) || !windows_[k].used || windows_[k].lines[windows_[k].line].empty()) {
    return;
  }
  SplitWindow& window = windows_[k];
  PlaceCursor(k);
  terminal_.SendText(kEraseChar);
  window.lines[window.line].pop_back();
  --window.column;
  PlaceCursor(k);
}

void SplitScreen::WindowNewLine(int k) {
  if (!Valid(k) || !windows_[k].used) {
    return;
  }
  SplitWindow& window = windows_[k];
  window.column = 1;
  if (++window.line > window.height) {
    // Full: everything moves up a line and the last one is free.
    window.line = window.height;
    terminal_.MoveCursor(1, window.top + 1);
    for (int i = 1; i < window.height; ++i) {
      window.lines[i] = window.lines[i + 1];
      terminal_.KillLine();
      terminal_.SendLine(window.lines[i]);
    }
    terminal_.KillLine();
    window.lines[window.height].clear();
  }
  PlaceCursor(k);
}

const std::string& SplitScreen::CurrentLine(int k) const {
  if (!Valid(k) || !windows_[k].used) {
    return none_;
  }
  return windows_[k].lines[windows_[k].line];
}

bool SplitScreen::WindowHasData(int k) {
  return k != kOwnWindow && node_of(k) != 0 && streams_.StreamHasData(windows_[k].node);
}

void SplitScreen::ShowMemberKey(int k) {
  if (k == kOwnWindow || node_of(k) == 0) {
    return;
  }
  // The byte is used up even when no branch below takes it, so an unprintable key leaves no trace
  // in the window.
  const std::uint8_t byte = streams_.StreamGet(windows_[k].node);
  if (byte == 8) {
    WindowBackspace(k);
  } else if (byte == 13) {
    WindowNewLine(k);
  } else if (IsPlainChar(byte)) {
    WindowPutChar(k, static_cast<char>(byte));
  }
}

}  // namespace nb
