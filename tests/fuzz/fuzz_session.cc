// A whole session on the fake host, fed the caller's and the sysop's keys
// and another node's messages from the input, in the state the first byte
// chooses: the main channel, the first visit, a private chat, the sysop's
// break-in, the configuration screen, a split screen, the join menu.
//
// After the first byte the input is read in steps, one per idle wait:
//   0xFF k    the sysop presses F(k % 9 + 1) (F10 would end the session)
//   0xFE t    Ann on node 2 posts a message of type t
//   0xFD      Ann writes a key into her stream
//   0xFC o n  n bytes (at most 32) overwrite Ann's node record from offset o,
//             as a damaged file or a faulty node might leave it
//   other     up to 8 bytes typed by the caller
// Once the input is used up the sysop ends the session with F10.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/session_testing.h"

namespace nb {
namespace {

enum class Start { kChannel, kFirstVisit, kPrivateChat, kSysopChat, kConfig, kSplit, kJoinMenu };
constexpr int kStarts = 7;

class FuzzSession : public test::ChatScript {
 public:
  void TestBody() override {}

  void Run(const std::uint8_t* data, std::size_t size) {
    const Start start = size > 0 ? static_cast<Start>(data[0] % kStarts) : Start::kChannel;
    if (start == Start::kFirstVisit) {
      NewCaller();
    }
    if (start == Start::kJoinMenu) {
      WriteConfig("JOINMENU\r\nR1ENABLE\r\nR1TITLE  Open Room\r\n");
    }
    Then([&] {
      Connect();
      ann_ = OtherNode(2, "Ann");
    });
    switch (start) {
      case Start::kPrivateChat:
        Then([&] { Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2); });
        Then([&] { Type("/CHAT ann\r"); });
        Then([&] {
          ann_->files.nodes().own().chatPartner = 1;
          Move(*ann_, 0, SessionState::PrivateChat);
        });
        break;
      case Start::kSysopChat:
        Then([&] { PressF(2); });
        break;
      case Start::kConfig:
        Then([&] { Type("/CONFIG\r"); });
        break;
      case Start::kSplit:
        Then([&] { Type("/JOIN 1\r"); });
        Then([&] { Move(*ann_, 1); });
        Then([&] { Type("/SPLIT\r"); });
        break;
      default:
        break;
    }
    for (std::size_t at = 1; at < size;) {
      const std::uint8_t op = data[at];
      if ((op == 0xFF || op == 0xFE) && at + 1 < size) {
        const std::uint8_t arg = data[at + 1];
        if (op == 0xFF) {
          Then([this, arg] { PressF(arg % 9 + 1); });
        } else {
          Then([this, arg] { Post(*ann_, arg, "fuzz text", ChatScript::kCaller, 0); });
        }
        at += 2;
      } else if (op == 0xFC && at + 2 < size) {
        const std::size_t offset = data[at + 1];
        const std::size_t length = std::min<std::size_t>({data[at + 2], 32, size - at - 3});
        const std::string bytes(reinterpret_cast<const char*>(data + at + 3), length);
        Then([this, offset, bytes] { DamageAnnsRecord(offset, bytes); });
        at += 3 + length;
      } else if (op >= 0xFC) {  // Ann's key, or a step cut off by the end
        if (op == 0xFD) {
          Then([this] { ann_->files.streams().StreamPut(2, 'k'); });
        }
        at += 1;
      } else {
        std::size_t end = at;
        while (end < size && end - at < 8 && data[end] < 0xFD) {
          ++end;
        }
        const std::string keys(reinterpret_cast<const char*>(data + at), end - at);
        Then([this, keys] { CallerTypes(keys); });
        at = end;
      }
    }
    RunSession();
  }

 private:
  void DamageAnnsRecord(std::size_t offset, const std::string& bytes) {
    const std::string path = "/chat/NTRBNODE.DTA";
    std::string file = host_.files().FileBytes(path);
    if (file.size() < 2 * kNodeRecordSize) {
      return;
    }
    for (std::size_t i = 0; i < bytes.size() && offset + i < kNodeRecordSize; ++i) {
      file[kNodeRecordSize + offset + i] = bytes[i];
    }
    host_.files().SetFile(path, file);
  }
};

}  // namespace
}  // namespace nb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) {
    return 0;  // longer inputs only repeat what shorter ones reach
  }
  nb::FuzzSession context;
  context.Run(data, size);
  return 0;
}
