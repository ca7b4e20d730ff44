// A whole session on the fake host, written as a script: what the sysop
// and the clock do at each idle moment of the session, then what the
// screens and files show.
//
//   Then([&] { PressF(2); });          // at the first idle wait
//   Then([&] { AdvanceTicks(45); });   // at the second
//   RunSession();                      // F10 once the steps are used up
//   EXPECT_TRUE(ScreenShows("..."));
//   EXPECT_EQ(NodeRecordOf(1).state, 0);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/door_sys_writer.h"
#include "platform/scan_codes.h"
#include "platform/testing/fake_platform.h"
#include "present/prompt_testing.h"
#include "session/door.h"
#include "shared/bridge_file.h"
#include "shared/message_format.h"
#include "shared/node_format.h"
#include "shared/shared_testing.h"
#include "term/terminal.h"
#include "term/terminal_testing.h"

namespace nb::test {

class SessionScript : public ::testing::Test {
 protected:
  // Node 1's drop files in /node1 (the current directory), the
  // configuration and a prompt file in /chat, which is DATAPATH and MSGPATH.
  SessionScript() {
    host_.files().AddDirectory("/chat");
    host_.files().SetCurrentDirectory("/node1");
    WriteDoorSys({{door_sys::kSecondsLeft, "3600"}});
    host_.files().SetFile("/node1/USERINFO.DAT", "x\r\n");
    WriteConfig("");
    SetPrompt(104, "Say> ");
    SetPrompt(118, "The sysop is here.");
    SetPrompt(119, "The sysop has gone.");
    SetPrompt(122, "Kicked out.");
    SetPrompt(125, "Welcome to the main channel.");
    SetPrompt(126, "Back in the chat.");
    SetPrompt(127, "Goodbye.");
    SetPrompt(128, "Breaking in.");
    SetPrompt(129, "Carrier lost.");
    SetPrompt(136, "You are in @SUB@.");
    KnownCaller();
  }

  // The caller has been here before: the user file holds their profile,
  // so the session skips the first visit's questions.
  void KnownCaller(const std::string& handle = "John Q") {
    const StoredCaller files = StoredCallerFiles(handle, "John Q");
    host_.files().SetFile("/chat/NTRBUSER.DTA", files.data);
    host_.files().SetFile("/chat/NTRBUSER.IDX", files.index);
  }
  // A first visit: nobody is in the user file yet.
  void NewCaller() {
    host_.files().SetFile("/chat/NTRBUSER.DTA", "");
    host_.files().SetFile("/chat/NTRBUSER.IDX", "");
  }

  // DOOR.SYS of a local caller on node 1, JOHN Q PUBLIC of level 10, with
  // the given lines changed.
  void WriteDoorSys(const door_sys::Lines& changed) {
    door_sys::Lines lines = {{door_sys::kGeneralDirectory, "/chat/"}};
    for (const auto& [number, text] : changed) {
      lines[number] = text;
    }
    host_.files().SetFile("/node1/DOOR.SYS", door_sys::DoorSysText(lines));
  }
  // NATTERBY.CFG: the two directories, then `extra`.
  void WriteConfig(const std::string& extra) {
    host_.files().SetFile("/chat/NATTERBY.CFG", "DATAPATH /chat/\r\nMSGPATH  /chat/\r\n" + extra);
  }
  void SetPrompt(int n, const std::string& text) { prompts_[n] = text; }

  // A step for the next idle wait of the session that has none yet.
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Idle waits until this many seconds of the fake clock have passed
  // (across midnight too), running `each` at every one of them.
  void For(
      int seconds, std::function<void()> each = [] {}) {
    auto start = std::make_shared<std::optional<std::uint32_t>>();
    steps_.push_back([this, seconds, start, each] {
      const std::uint32_t now = ClockTicks(host_.clock().Now());
      if (!*start) {
        *start = now;
      }
      const std::uint32_t elapsed = now >= **start ? now - **start : now + kTicksPerDay - **start;
      if (elapsed * 1000.0 / 18.20648 < seconds * 1000.0) {
        each();
        Again();
      }
    });
  }

  // Runs the whole session: each idle wait takes the next step (the fake
  // clock then moves on by the wait's length); once the steps are used up
  // the sysop presses F10.
  void RunSession() {
    host_.files().SetFile("/chat/NTRBPRO.DAT", PromptFileBytes(prompts_));
    int waits = 0;
    host_.SetWaitHook([this, &waits](int) {
      if (++waits > kMostWaits) {
        ADD_FAILURE() << "the session did not end";
        host_.Hangup();
      } else if (!steps_.empty()) {
        auto step = steps_.front();
        again_ = false;
        step();
        if (!again_) {
          steps_.pop_front();
        }
      } else {
        PressF(10);
      }
      return false;
    });
    door_ = std::make_unique<Door>(host_);
    door_->Run();
  }

  // The sysop's keyboard.
  void TypeLine(const std::string& text) { host_.console().TypeKeys(text + "\r"); }
  void PressF(int n) { host_.console().TypeExtended(scan::FunctionKey(n)); }
  void AdvanceTicks(std::uint32_t n) { host_.clock().AdvanceTicks(n); }

  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= Screen::kRows; ++row) {
      if (host_.console().ScreenRow(row).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // Node n's record as the node file holds it now.
  NodeRecord NodeRecordOf(int n) {
    const std::string bytes = host_.files().FileBytes("/chat/NTRBNODE.DTA");
    NodeBytes raw{};
    if (bytes.size() >= static_cast<std::size_t>(n) * kNodeRecordSize) {
      std::copy_n(bytes.begin() + (n - 1) * kNodeRecordSize, kNodeRecordSize, raw.begin());
    }
    return DecodeNodeRecord(raw);
  }
  // The messages of the ring, oldest first: a new ring fills from its
  // first slot, and the first unused one ends them.
  std::vector<MessageRecord> RingMessages() {
    const std::string bytes = host_.files().FileBytes("/chat/NTRBMSGS.DTA");
    std::vector<MessageRecord> messages;
    for (std::size_t at = kMessageRecordSize; at + kMessageRecordSize <= bytes.size();
         at += kMessageRecordSize) {
      MessageBytes raw{};
      std::copy_n(bytes.begin() + at, kMessageRecordSize, raw.begin());
      const MessageRecord message = DecodeMessageRecord(raw);
      if (message.type == 0) {
        break;
      }
      messages.push_back(message);
    }
    return messages;
  }
  std::string ActivityLog() { return host_.files().FileBytes("/chat/NTRBLOG.1"); }
  std::string ErrorLog() { return host_.files().FileBytes("/chat/NTRBERR.1"); }
  Door& door() { return *door_; }

  static constexpr int kMostWaits = 10000;

  // The step that runs now comes again at the next wait.
  void Again() { again_ = true; }

  FakePlatform host_;
  std::unique_ptr<Door> door_;
  PromptTexts prompts_;
  std::deque<std::function<void()>> steps_;
  bool again_ = false;
};

// A line typed and a piece of what it answers.
struct Exchange {
  std::string typed;
  std::string answer;
};

// A session in the chat with other nodes beside it. Every prompt reads
// "<n:@SUB@>" but the input prompt ("> ") and the name colours (none for
// men, "~" for women), so a transcript shows which prompt said what.
// Node 1's caller is John Q; the others come from OtherNode.
//
//   Then([&] { Connect(); ann_ = OtherNode(2, "Ann"); });
//   Then([&] { Type("hello\r"); });
//   RunSession();
//   EXPECT_EQ(NextMessageOf(*ann_).text, "hello");
class ChatScript : public SessionScript {
 protected:
  ChatScript() {
    for (int n = 1; n < 200; ++n) {
      SetPrompt(n, "<" + std::to_string(n) + ":@SUB@>");
    }
    SetPrompt(104, "> ");
    SetPrompt(180, "");
    SetPrompt(182, "");
    SetPrompt(183, "~");
  }

  // From now on the caller's output is also recorded in Sent().
  void Connect() { door().context().terminal.AttachLine(&caller_); }
  // Keys typed as the caller (through the port) or by the sysop.
  void CallerTypes(std::string_view text) { caller_.Type(text); }
  void Type(std::string_view text) { host_.console().TypeKeys(text); }
  // What the caller was sent since Connect, the cursor codes removed.
  std::string Sent() const { return caller_.sent; }
  void ForgetSent() { caller_.sent.clear(); }

  // Another node of the chat, started in the main channel. Only once the
  // session runs: it takes the session's settings.
  std::unique_ptr<TestNode> OtherNode(int node, const std::string& name) {
    DropFile drop = TestDropFile(node, name);
    auto other = std::make_unique<TestNode>(host_, door().settings(), drop);
    EXPECT_FALSE(other->Start().pending());
    other->files.messages().ResetMessagePointer();
    return other;
  }
  // The other node moves and writes its record.
  void Move(TestNode& other, int channel, SessionState state = SessionState::InChannel) {
    other.files.nodes().own().channel = static_cast<std::uint16_t>(channel);
    other.files.nodes().own().set_session_state(state);
    other.files.nodes().WriteOwn();
  }
  // A message from the other node's caller.
  void Post(TestNode& other, std::uint16_t type, const std::string& text = "",
            const std::string& to = "", int channel = -1) {
    const NodeRecord& own = other.files.nodes().own();
    other.files.messages().PostMessage(
        type, own.userName, to, static_cast<std::uint16_t>(channel < 0 ? own.channel : channel),
        own.gender, text);
  }
  // A bridge of the tree holding the slot of `channel`, which lists these
  // remote people there; gone (as if killed) when the pointer goes.
  std::unique_ptr<BridgeFile> BridgeListing(int channel, const std::vector<std::string>& names) {
    auto bridge = std::make_unique<BridgeFile>(host_, door().settings());
    BridgeSlot slot;
    slot.channel = static_cast<std::uint16_t>(channel);
    slot.tag = "Harbour";
    EXPECT_EQ(bridge->ClaimSlot(slot).claim, BridgeFile::Claim::kHeld);
    std::vector<RemotePerson> people;
    for (const std::string& name : names) {
      RemotePerson person;
      person.displayName = name;
      person.reach = "nick";
      people.push_back(person);
    }
    std::size_t listed = 0;
    EXPECT_EQ(bridge->ReplacePeople(SlotOfChannel(channel), people, &listed), 0);
    return bridge;
  }
  // The messages the other node has not read yet, but its own.
  std::vector<MessageRecord> MessagesFor(TestNode& other) {
    std::vector<MessageRecord> messages;
    MessageFile& ring = other.files.messages();
    while (ring.MessageWaiting()) {
      ring.ReadNextMessage();
      if (ring.buffer().fromName != other.files.nodes().own().userName) {
        messages.push_back(ring.buffer());
      }
    }
    return messages;
  }

  // Connects the caller and starts Ann on node 2 in the main channel.
  void StartWithAnn() {
    Then([&] {
      Connect();
      ann_ = OtherNode(2, "Ann");
    });
  }

  // Each line is typed at an idle moment; the next records the answer.
  void TypeLines(const std::vector<Exchange>& lines) {
    for (const Exchange& line : lines) {
      Then([&, line] {
        ForgetSent();
        Type(line.typed + "\r");
      });
      Then([&] { answers_.push_back(Sent()); });
    }
  }
  // Each answer holds the piece expected of it.
  void ExpectAnswers(const std::vector<Exchange>& lines) {
    ASSERT_EQ(answers_.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(answers_[i].find(lines[i].answer), std::string::npos)
          << lines[i].typed << " answered " << answers_[i];
    }
  }
  // Runs the session with the lines typed (after the steps given so far),
  // expects their answers, and returns what reached Ann's node meanwhile.
  std::vector<MessageRecord> RunLines(const std::vector<Exchange>& lines) {
    TypeLines(lines);
    std::vector<MessageRecord> to_ann;
    Then([&] { to_ann = MessagesFor(*ann_); });
    RunSession();
    ExpectAnswers(lines);
    return to_ann;
  }

  static constexpr char kCaller[] = "John Q";  // the handle made of JOHN Q PUBLIC
  CallerSide caller_;
  std::unique_ptr<TestNode> ann_;
  std::vector<std::string> answers_;
};

}  // namespace nb::test
