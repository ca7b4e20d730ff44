// The split screen of a node channel: up to six stacked windows, the
// caller's own first, each showing keystroke by keystroke what its member
// types. Keystrokes travel through the members' stream rings; this owns
// the node's window table, the layout and the drawing.
//
//   windows  height  heading rows
//      1       20    2
//      2        9    2, 12
//      3        6    2, 9, 16
//      6        2    2, 5, 8, 11, 14, 17
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nb {

class DisplayFiles;
class Logs;
class NodeFile;
class PromptFile;
class StreamFile;
class Terminal;
struct Settings;

class SplitScreen {
 public:
  static constexpr int kWindows = 6;
  static constexpr int kOwnWindow = 1;

  SplitScreen(Terminal& terminal, PromptFile& prompts, DisplayFiles& display, NodeFile& nodes,
              StreamFile& streams, Logs& logs, const Settings& settings)
      : terminal_(terminal),
        prompts_(prompts),
        display_(display),
        nodes_(nodes),
        streams_(streams),
        logs_(logs),
        settings_(settings) {}

  // Builds the window table from the node file (the own window, then the
  // other members in node order) and draws the whole screen.
  void SplitScreenReset();
  // Lays the screen out anew when a window's member left or changed.
  void SplitScreenCheck();
  void PlaceCursor(int window);
  void WindowPutChar(int window, char ch);
  void WindowBackspace(int window);
  void WindowNewLine(int window);

  // The text of the window's current line.
  const std::string& CurrentLine(int window) const;
  // True when the member of window 2..6 typed something not shown yet. The
  // own window is drawn as the caller types, never from the ring.
  bool WindowHasData(int window);
  // The next keystroke of that member, into its window.
  void ShowMemberKey(int window);

  // For tests: the window's member node (0 when unused), heading row and
  // height.
  int node_of(int window) const { return Valid(window) ? windows_[window].node : 0; }
  int top_of(int window) const { return Valid(window) ? windows_[window].top : 0; }
  int height_of(int window) const { return Valid(window) ? windows_[window].height : 0; }

 private:
  static constexpr int kLinesPerWindow = 25;
  struct SplitWindow {
    bool used = false;
    std::string name;
    int node = 0;
    int gender = 0;
    int top = 0;
    int column = 1;
    int line = 1;
    int height = 0;
    std::array<std::string, kLinesPerWindow + 1> lines;  // 1..height
  };
  static bool Valid(int window) { return window >= 1 && window <= kWindows; }
  void Draw();

  Terminal& terminal_;
  PromptFile& prompts_;
  DisplayFiles& display_;
  NodeFile& nodes_;
  StreamFile& streams_;
  Logs& logs_;
  const Settings& settings_;
  std::array<SplitWindow, kWindows + 1> windows_;  // 1..6
  std::string none_;
};

}  // namespace nb
