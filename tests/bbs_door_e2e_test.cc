// The door as a Linux BBS starts it: DOOR.SYS alone (no USERINFO.DAT),
// with the BBS's own DOS-style directories on lines 33 and 34 and COM1 at
// 57600, through the wrapper script, the caller on stdin and stdout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/door_sys_format.h"
#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

class BbsDoorE2e : public ChatNodesTest {};

TEST_F(BbsDoorE2e, TheWrapperStartsTheDoorFromALinuxBbsDropFile) {
  Enter(2, "BOB SMITH");
  // The BBS's drive X: is the tree; its GEN directory holds NATTERBY.CFG.
  std::filesystem::create_directories(tree_.root() + "GEN");
  std::filesystem::create_directories(tree_.root() + "MAIN");
  std::filesystem::copy_file(tree_.root() + "NATTERBY.CFG", tree_.root() + "GEN/NATTERBY.CFG");
  DoorSys door;
  door.node = 1;
  door.name = "ANN ARBOR";
  door.com_port = "COM1:";
  door.lines[nb::door_sys::kLockedRate] = "57600";
  door.main_dir = "X:\\MAIN\\";
  door.general_dir = "X:\\GEN\\";
  tree_.WriteDoorSys(door);
  tree_.RemoveFile("NODE1/USERINFO.DAT");
  SessionOptions options;
  options.program = NATTERBY_DOOR_SCRIPT;
  options.args = {tree_.NodeDir(1), NATTERBY_PATH};
  options.env["NBDRIVE_X"] = tree_.root();
  auto session = std::make_unique<PtySession>(options);
  PtySession& caller = *session;
  nodes_[1] = std::move(session);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  Type(1, "\r");
  AnswerFirstVisit(1);
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  Type(1, "from the bbs\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: from the bbs"));
  EXPECT_TRUE(tree_.Exists("NODE1/USERINFO.DAT"));
  caller.HangUp();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

}  // namespace
}  // namespace nbtest
