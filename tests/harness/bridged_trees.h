// Two BBS trees bridged to one IRC network of two linked ngircd: board 0
// ("Harbour") with its bridge on server 0, board 1 ("Cove") with its bridge
// on server 1, each with door nodes of its own. Every wait keeps every
// door's and bridge's output flowing and every IRC client's input read.
//
//   StartBridges();
//   Enter(kHarbour, 1, kAnn);
//   Enter(kCove, 1, kCarl);
//   Type(kHarbour, 1, "hello\r");
//   EXPECT_TRUE(WaitFor(kCove, 1, "Ann Arbor of Harbour: hello"));
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/bbs_tree.h"
#include "harness/door_node.h"
#include "harness/host_tools.h"
#include "harness/irc_network.h"
#include "harness/pty_session.h"

namespace nbtest {

inline constexpr int kHarbour = 0;
inline constexpr int kCove = 1;
inline constexpr const char* kBridgedChannel = "#natterby";

class BridgedTreesTest : public ::testing::Test {
 protected:
  struct Board {
    const char* tag;
    const char* nick;
    BbsTree tree;
    std::unique_ptr<PtySession> bridge;
    std::map<int, std::unique_ptr<PtySession>> nodes;
  };

  explicit BridgedTreesTest(bool lax_hub = false) : network_(lax_hub) {
    for (Board& board : boards_) {
      board.tree.InstallData(NB_SHIPPED_DATA_DIR);
    }
  }

  // NATTERBY.CFG of a board: its bridge's keywords and `extra_` lines.
  std::vector<std::string> Config(int board) {
    std::vector<std::string> lines = {
        BbsTree::ConfigLine("IRCSERV", "127.0.0.1:" + std::to_string(ServerPort(board))),
        BbsTree::ConfigLine("IRCTAG", boards_[board].tag),
        BbsTree::ConfigLine("IRCNICK", boards_[board].nick),
        BbsTree::ConfigLine("IRCMAIN", kBridgedChannel),
    };
    lines.insert(lines.end(), extra_.begin(), extra_.end());
    return lines;
  }

  // The port of the board's server: its ngircd, unless the test set
  // another in `server_ports_`.
  int ServerPort(int board) {
    return server_ports_[board] != 0 ? server_ports_[board] : network_.port(board);
  }

  // Starts both bridges once the servers are linked, and waits until each
  // has joined its channel.
  void StartBridges() {
    ASSERT_TRUE(network_.WaitLinked());
    for (int board : {kHarbour, kCove}) {
      StartBridge(board);
    }
    for (int board : {kHarbour, kCove}) {
      ASSERT_TRUE(BridgeLogs(board, "joined " + std::string(kBridgedChannel)));
    }
  }
  void StartBridge(int board) {
    Board& b = boards_[board];
    b.tree.WriteConfig(Config(board));
    SessionOptions options;
    options.program = NATTERBY_BRIDGE_PATH;
    options.args = {b.tree.root()};
    options.env = {{"NBCONSOLE", "none"}};
    b.bridge = std::make_unique<PtySession>(options);
  }
  std::string BridgeLog(int board) {
    const char* log = "DATA/NTRBIRC.LOG";
    return boards_[board].tree.Exists(log) ? boards_[board].tree.ReadFile(log) : std::string();
  }
  // Waits until the bridge's log holds the text `times` times or more.
  ::testing::AssertionResult BridgeLogs(int board, const std::string& text, int times = 1,
                                        Deadline deadline = In(kWaitLimit)) {
    if (WaitUntil([&] { return Occurrences(BridgeLog(board), text) >= times; }, deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the bridge of board " << board << " did not log \""
                                         << text << "\" " << times << " times:\n"
                                         << BridgeLog(board);
  }
  static int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
      ++count;
    }
    return count;
  }

  // What `natterby-sysop who` says of the board, blanks squeezed.
  std::string Who(int board) {
    const std::string out =
        RunCommand(std::string(NATTERBY_SYSOP_PATH) + " who " + boards_[board].tree.root()).output;
    std::string squeezed;
    for (char ch : out) {
      if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') {
        squeezed.push_back(ch);
      }
    }
    return squeezed;
  }

  // Starts the caller on the board's node and waits until they are placed,
  // answering a first visit with the BBS name.
  PtySession& Enter(int board, int node, const std::string& name,
                    const std::string& program = NATTERBY_PATH) {
    Board& b = boards_[board];
    DoorSys door;
    door.node = node;
    door.name = name;
    b.tree.SetUpNode(door, Config(board));
    SessionOptions options = b.tree.DoorSession(node, program);
    options.env["NBCONSOLE"] = "stdio";
    b.nodes[node] = std::make_unique<PtySession>(options);
    PtySession& session = *b.nodes[node];
    EXPECT_TRUE(WaitFor(board, node, "-- More --"));
    session.Type("\r");
    EXPECT_TRUE(WaitUntil([&] {
      return session.screen().Contains("You are in") || session.screen().Contains(kHandleQuestion);
    })) << session.Describe();
    if (session.screen().Contains(kHandleQuestion)) {
      session.Type("1\r");
      EXPECT_TRUE(WaitFor(board, node, kGenderQuestion));
      session.Type("\r");
      EXPECT_TRUE(WaitUntil([&] {
        return session.screen().Contains(kPreferenceQuestion) ||
               session.screen().Contains("You are in");
      }));
      if (session.screen().Contains(kPreferenceQuestion)) {
        session.Type("\r");
      }
    }
    EXPECT_TRUE(WaitFor(board, node, "You are in"));
    return session;
  }

  PtySession& Node(int board, int node) { return *boards_[board].nodes.at(node); }
  void Type(int board, int node, std::string_view text) {
    PumpAll();
    Node(board, node).Type(text);
  }
  int CountOf(int board, int node, std::string_view text) {
    return Node(board, node).screen().CountOf(text);
  }

  ::testing::AssertionResult WaitFor(int board, int node, std::string_view text,
                                     Deadline deadline = In(kWaitLimit)) {
    PtySession& session = Node(board, node);
    if (WaitUntil([&] { return session.screen().Contains(text); }, deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "board " << board << " node " << node << " did not show \"" << text << "\"\n"
           << session.Describe() << "\nbridge log:\n"
           << BridgeLog(board);
  }

  template <typename Condition>
  bool WaitUntil(Condition holds, Deadline deadline = In(kWaitLimit)) {
    return PumpUntil(
        holds, [this] { PumpAll(); }, deadline);
  }
  void PumpAll() {
    for (Board& board : boards_) {
      if (board.bridge != nullptr) {
        board.bridge->Pump();
      }
      for (auto& [n, session] : board.nodes) {
        session->Pump();
      }
    }
    for (IrcClient* client : clients_) {
      client->Pump();
    }
    for (const auto& pump : pumps_) {
      pump();
    }
  }
  // A plain IRC client whose input is read while the test waits.
  IrcClient& Client(int server, const std::string& nick) {
    owned_.push_back(std::make_unique<IrcClient>(network_.port(server), nick));
    clients_.push_back(owned_.back().get());
    return *owned_.back();
  }
  // Reads the client's lines, keeping everything else flowing.
  ::testing::AssertionResult ClientReads(IrcClient& client, std::string_view text,
                                         Deadline deadline = In(kWaitLimit)) {
    while (Clock::now() < deadline) {
      PumpAll();
      if (client.WaitForLine(text, In(std::chrono::milliseconds(20)))) {
        return ::testing::AssertionSuccess();
      }
    }
    return client.WaitForLine(text, Clock::now());
  }

  IrcNetwork network_;
  std::array<Board, 2> boards_{Board{"Harbour", "HarbourBBS", {}, {}, {}},
                               Board{"Cove", "CoveBBS", {}, {}, {}}};
  std::vector<std::string> extra_;  // more NATTERBY.CFG lines for both boards
  std::array<int, 2> server_ports_{};
  std::vector<std::function<void()>> pumps_;  // more to keep going while waiting

 private:
  std::vector<std::unique_ptr<IrcClient>> owned_;
  std::vector<IrcClient*> clients_;
};

}  // namespace nbtest
