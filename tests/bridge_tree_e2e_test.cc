// The tree side of an IRC bridge between real doors: what a bridge posts
// into the ring is drawn by today's door and by an older build's alike,
// today's lists the remote people it lists, and what the callers say and
// whisper to them reaches the bridge's reader of the ring.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/tree_poster.h"
#include "bridge/tree_reader.h"
#include "config/settings.h"
#include "harness/chat_nodes.h"
#include "harness/older_door.h"
#include "platform/posix/machine_id.h"
#include "platform/posix/posix_bells.h"
#include "shared/bridge_file.h"
#include "shared/shared_testing.h"

namespace nbtest {
namespace {

// The bridge's host: the tree's real files, this machine's id and bells
// that ring the doors' waits, as the bridge program's own platform.
class BridgeHost : public nb::test::RealFilesPlatform {
 public:
  std::uint64_t MachineId() override { return nb::HostMachineId(); }
  std::unique_ptr<nb::Bells> OpenBells(const std::string& directory, std::string* why) override {
    return nb::PosixBells::Open(files().HostPath(directory), nullptr, why);
  }
};

// What a bridge of the tree's main channel keeps in the tree, in this
// process: the ring with its own read pointer, the poster and reader over
// it, and the main channel's slot of the bridge file.
class TreeBridge {
 public:
  explicit TreeBridge(BbsTree& tree)
      : settings_(TreeSettings(tree)),
        side_(host_, settings_, nb::test::TestDropFile(9, "Bridge")),
        poster_(side_.files.messages()),
        reader_(side_.files.messages(), poster_),
        file_(host_, settings_) {
    side_.files.messages().Open(side_.chain);
    nb::BridgeSlot slot;
    slot.channel = nb::kMainChannel;
    slot.tag = "Harbour";
    slot.ircChannel = "#harbour";
    EXPECT_EQ(file_.ClaimSlot(slot).claim, nb::BridgeFile::Claim::kHeld);
    reader_.Relay(nb::kMainChannel);
  }

  // Lists the remote people in the main channel, for the doors and for the
  // reader.
  void List(const std::vector<std::string>& names) {
    std::vector<nb::RemotePerson> people;
    for (const std::string& name : names) {
      nb::RemotePerson person;
      person.displayName = name;
      person.reach = "cy";
      people.push_back(person);
    }
    std::size_t listed = 0;
    EXPECT_EQ(file_.ReplacePeople(0, people, &listed), 0);
    reader_.SetRemoteNames(names);
  }

  nb::TreePoster& poster() { return poster_; }
  std::optional<nb::TreeEvent> Next() { return reader_.Next(); }

 private:
  static nb::Settings TreeSettings(BbsTree& tree) {
    std::vector<std::string> lines;
    std::string text = tree.ReadFile("NATTERBY.CFG");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? end : end - at);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      lines.push_back(line);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return nb::ParseConfiguration(lines, 0);
  }

  BridgeHost host_;
  nb::Settings settings_;
  nb::test::TestNode side_;
  nb::TreePoster poster_;
  nb::TreeReader reader_;
  nb::BridgeFile file_;
};

class BridgeTreeE2e : public ChatNodesTest {
 protected:
  // The next event the bridge's reader yields, waiting for it while every
  // node's output is read.
  std::optional<nb::TreeEvent> NextRelayed(TreeBridge& bridge) {
    std::optional<nb::TreeEvent> event;
    WaitUntil([&] { return (event = bridge.Next()).has_value(); });
    return event;
  }
};

TEST_F(BridgeTreeE2e, RemoteMessagesAreDrawnByAnOlderDoorAndTodaysAlike) {
  const OlderDoor older = FindOlderDoor();
  if (!older.found()) {
    GTEST_SKIP() << older.why;
  }
  NodeStart older_start;
  older_start.program = older.natterby;
  Enter(1, kAnn, older_start);
  Enter(2, kBob);
  TreeBridge bridge(tree_);
  bridge.List({"Cy of Harbour"});

  nb::TreePoster& poster = bridge.poster();
  poster.Arrive(nb::kMainChannel, "Cy of Harbour");
  poster.Say(nb::kMainChannel, "Cy of Harbour", "hello from the \x1b[2Jharbour");
  poster.Act(nb::kMainChannel, "Cy of Harbour", "waves");
  poster.Say(nb::kMainChannel, "Cy of Harbour",
             "a line from IRC that is much longer than any line a caller types here, "
             "so it is wrapped");
  poster.Whisper(nb::kMainChannel, "Cy of Harbour", "Ann Arbor", "psst, Ann");
  poster.Leave(nb::kMainChannel, "Cy of Harbour");
  for (const int node : {1, 2}) {
    EXPECT_TRUE(WaitFor(node, "* Cy of Harbour has joined this channel.")) << node;
    EXPECT_TRUE(WaitFor(node, "Cy of Harbour: hello from the [2Jharbour")) << node;
    EXPECT_TRUE(WaitFor(node, "Cy of Harbour waves")) << node;
    EXPECT_TRUE(WaitFor(
        node, "Cy of Harbour: a line from IRC that is much longer than any line a caller ..."))
        << node;
    EXPECT_TRUE(WaitFor(node, "Cy of Harbour: types here, so it is wrapped")) << node;
    EXPECT_TRUE(WaitFor(node, "* Cy of Harbour has left this channel.")) << node;
  }
  // The whisper reached only the handle it was for, on the older door.
  EXPECT_EQ(CountOf(1, "Cy of Harbour whispers: psst, Ann"), 1);
  EXPECT_EQ(CountOf(2, "psst"), 0);

  // Today's door lists the remote person and whispers to them; what both
  // callers say reaches the bridge, and none of its own posts come back.
  Type(2, "\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor, Cy of Harbour (elsewhere) are here with you."));
  Type(2, "/cy psst\r");
  EXPECT_TRUE(WaitFor(2, "You whispered to Cy of Harbour."));
  Type(1, "from the older door\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: from the older door"));

  std::optional<nb::TreeEvent> event = NextRelayed(bridge);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, nb::TreeEvent::Kind::kWhisper);
  EXPECT_EQ(event->from, "Bob Smith");
  EXPECT_EQ(event->to, "Cy of Harbour");
  EXPECT_EQ(event->text, "psst");
  event = NextRelayed(bridge);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, nb::TreeEvent::Kind::kLine);
  EXPECT_EQ(event->from, "Ann Arbor");
  EXPECT_EQ(event->text, "from the older door");
  EXPECT_FALSE(bridge.Next());
}

}  // namespace
}  // namespace nbtest
