// A throw-away BBS for end-to-end tests: a temporary directory laid out as a
// sysop would set up the chat, with node directories holding the drop files
// a BBS writes for a caller. Removed, with everything in it, on destruction.
//
//   <root>/             NATTERBY.CFG (DOOR.SYS lines 33 and 34 name this)
//   <root>/DATA/        DATAPATH: user file, prompt file, lists, logs
//   <root>/MSGS/        MSGPATH: node, message and stream files
//   <root>/NODE<n>/     DOOR.SYS and USERINFO.DAT of node n; the door runs here
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_session.h"

namespace nbtest {

enum class LineEnd { kCrLf, kLf };

// DOOR.SYS as a BBS writes it for one caller: all 52 lines with plausible
// values. The fields name the lines the door reads; `lines` sets any line
// 1..52 to any text, over the fields.
struct DoorSys {
  std::string com_port = "COM0:";       // line 1; COM0 is local mode
  int node = 1;                         // line 4; also picks the node directory
  std::string name = "JOHN Q PUBLIC";   // line 10
  int security = 10;                    // line 15
  long seconds_left = 3600;             // line 18 (line 19 gets the minutes)
  std::string graphics = "GR";          // line 20
  std::string birth_date = "07/04/76";  // line 32, MM/DD/YY
  std::string main_dir;                 // line 33; empty: the tree's root
  std::string general_dir;              // line 34; empty: the tree's root
  std::string alias = "Johnny";         // line 36
  std::map<int, std::string> lines;
  int line_count = 52;  // fewer writes a short file
  LineEnd line_end = LineEnd::kCrLf;
};

class BbsTree {
 public:
  // Creates the tree with its DATA and MSGS directories and no nodes yet.
  // Throws std::runtime_error when the directory cannot be made.
  BbsTree();
  ~BbsTree();
  BbsTree(const BbsTree&) = delete;
  BbsTree& operator=(const BbsTree&) = delete;

  // Directories end in '/'.
  const std::string& root() const { return root_; }
  std::string data_dir() const { return root_ + "DATA/"; }
  std::string msg_dir() const { return root_ + "MSGS/"; }
  // The directory of node n, made when first asked for.
  std::string NodeDir(int node);

  // The text of DOOR.SYS for `door`, with the tree's root for empty paths.
  std::string DoorSysText(const DoorSys& door) const;
  // Writes DOOR.SYS into the directory of node `door.node`; returns its path.
  std::string WriteDoorSys(const DoorSys& door = {});
  // Writes USERINFO.DAT (18 lines, none of which the door uses) for the
  // caller of `door` into the directory of node `door.node`.
  std::string WriteUserInfo(const DoorSys& door = {});
  // Writes NATTERBY.CFG into the root: DATAPATH and MSGPATH pointing into
  // the tree, then `extra` lines (see ConfigLine); a later line wins over an
  // earlier one, so extra lines can also move the two paths.
  std::string WriteConfig(const std::vector<std::string>& extra = {},
                          LineEnd line_end = LineEnd::kCrLf);
  // DOOR.SYS, USERINFO.DAT and NATTERBY.CFG for one caller.
  void SetUpNode(const DoorSys& door = {}, const std::vector<std::string>& config = {});

  // A configuration line in its fixed columns: keyword in 1..8, value from
  // column 10. Throws std::invalid_argument when either does not fit.
  static std::string ConfigLine(std::string_view keyword, std::string_view value = {});

  // Files by path relative to the root.
  void WriteFile(const std::string& relative, std::string_view contents);
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void RemoveFile(const std::string& relative);

  // How a BBS starts `program` for node n: in the node's directory.
  SessionOptions DoorSession(int node, const std::string& program);

 private:
  std::string root_;
};

}  // namespace nbtest
