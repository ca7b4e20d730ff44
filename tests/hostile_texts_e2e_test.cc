// Texts that a BBS or a damaged file hands the door: a caller's name, alias
// and location copied from the BBS's own prompts into DOOR.SYS, and records
// of the user and node files written with any bytes. A caller on a serial
// line watches; nothing of those texts but plain characters may reach that
// line, wherever the texts are shown, and CP437's letters and signs, which
// reach that caller's UTF-8 terminal as their glyphs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/door_sys_format.h"
#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/pty_session.h"
#include "platform/cp437.h"
#include "shared/node_format.h"
#include "shared/session_state.h"
#include "shared/user_format.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Payload {
  const char* label;
  std::string bytes;
};

void PrintTo(const Payload& payload, std::ostream* out) {
  *out << payload.label;
}

// From each part of the upper half: C1's range (CP437's accented letters,
// 0x9B a CSI to terminals that obey C1), box drawing, Greek, the last
// sign and 255.
std::string HighBytes() {
  return "\x80\x82\x9b\x9f\xb3\xc9\xe9\xfe\xff";
}

const Payload kPayloads[] = {
    {"Osc0", "\x1b]0;pwned\x07"},
    {"Osc52", "\x1b]52;c;cHduZWQ=\x07"},
    {"CursorQuery", "\x1b[6n"},
    {"ClearScreen", "\x1b[2J"},
    {"ColourCode", "@0C@"},
    {"LoneAt", "@"},
    {"C1Csi",
     "\x9b"
     "6n"},
    {"HighBytes", HighBytes()},
};

// Where in DOOR.SYS the payload stands: the name or the alias, whichever
// the caller takes as handle; the location carries it in both.
enum class Field { kName, kAlias };

// The door's own clear for an ANSI caller: the form feed, then the ANSI
// clear and home that terminals of the xterm family obey.
std::string WithoutDoorClears(std::string raw) {
  constexpr std::string_view kClear = "\f\x1b[2J\x1b[H";
  for (std::size_t at = raw.find(kClear); at != std::string::npos; at = raw.find(kClear, at)) {
    raw.replace(at, kClear.size(), "\f");
  }
  return raw;
}

// The door's own question, once at the start, whether the caller's
// terminal speaks UTF-8: "é" and a cursor position request, then erased.
std::string WithoutCharsetQuestion(std::string raw) {
  constexpr std::string_view kQuestion = "\r\xC3\xA9\x1b[6n\r\x1b[K";
  if (raw.starts_with(kQuestion)) {
    raw.erase(0, kQuestion.size());
  }
  return raw;
}

// What the door itself sends around texts: colour sequences and the erase
// to the end of the line.
std::string WithoutDoorCodes(const std::string& line) {
  std::string rest;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(line[i]);
    if (ch == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < line.size() &&
             (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ';')) {
        ++end;
      }
      if (end < line.size() && (line[end] == 'm' || line[end] == 'K')) {
        i = end;
        continue;
      }
    }
    if (ch == '\r' || ch == '\b') {
      continue;
    }
    rest += line[i];
  }
  return rest;
}

// The UTF-8 characters of a text, as code points; -1 for a byte that is
// no UTF-8.
std::vector<long> CodePoints(std::string_view text) {
  std::vector<long> codes;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = nb::Utf8SequenceLength(static_cast<std::uint8_t>(text[i]));
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<std::uint8_t>(text[i + k]) & 0xC0) == 0x80;
    }
    codes.push_back(whole ? static_cast<long>(nb::Utf8CodePoint(text.substr(i, length))) : -1);
    i += whole ? length : 1;
  }
  return codes;
}

class HostileTextsE2e : public ChatNodesTest {
 protected:
  // The watcher: a caller with a UTF-8 terminal on COM1 of node 1, whose
  // raw line is read.
  void WatcherEnters() {
    pumps_.push_back([this] { watcher_.Pump(); });
    NodeStart start = OnCom1(watcher_.line_path(), NATTERBY_PATH, "38400");
    start.env["NBCHARSET"] = "utf8";
    Launch(1, "WATCH ER", start);
    CallerEnters(watcher_);
  }

  ::testing::AssertionResult WatcherSees(std::string_view text) {
    return CallerSees(watcher_, text);
  }

  // A local caller on node n, through the welcome and a first visit that
  // takes the handle menu's choice.
  void HostileEnters(int node, const NodeStart& start, const std::string& choice) {
    Launch(node, start.door.name, start);
    ASSERT_TRUE(WaitFor(node, "-- More --"));
    Type(node, "\r");
    ASSERT_TRUE(WaitUntil([&] {
      return Node(node).screen().Contains("You are in") ||
             Node(node).screen().Contains(kHandleQuestion);
    }));
    if (Node(node).screen().Contains(kHandleQuestion)) {
      AnswerFirstVisit(node, choice);
    }
    ASSERT_TRUE(WaitFor(node, "You are in"));
  }

  // The handle as the watcher's arrival notice shows it.
  std::string ArrivedHandle() {
    for (int row = 1; row <= 25; ++row) {
      const std::string text = watcher_.screen().RowText(row);
      const std::size_t end = text.find(" has entered the chat.");
      if (text.rfind("* ", 0) == 0 && end != std::string::npos) {
        return text.substr(2, end - 2);
      }
    }
    return {};
  }

  // Every line the watcher was sent that holds the marker carries nothing
  // but plain characters and the glyphs of CP437's upper half but 255 once
  // the door's own codes are taken out; no C1 control reaches the line.
  void ExpectOnlyPlainLinesWith(std::string_view marker) {
    const std::string raw = WithoutDoorClears(WithoutCharsetQuestion(watcher_.received()));
    int lines = 0;
    std::size_t start = 0;
    while (start < raw.size()) {
      std::size_t end = raw.find('\n', start);
      if (end == std::string::npos) {
        end = raw.size();
      }
      const std::string line = raw.substr(start, end - start);
      if (line.find(marker) != std::string::npos) {
        ++lines;
        for (const long code : CodePoints(WithoutDoorCodes(line))) {
          const int byte = code < 0 ? -1 : nb::UnicodeToCp437(static_cast<char32_t>(code));
          EXPECT_TRUE(byte >= 32 && byte <= 254 && byte != 127 && byte != '@')
              << "character " << code << " in the line \"" << line << "\"";
        }
      }
      start = end + 1;
    }
    EXPECT_GT(lines, 0) << marker;
    for (const char* code : {"\x1b]", "\x1b[6n", "\x1b[2J"}) {
      EXPECT_THAT(raw, Not(HasSubstr(code))) << "a code reached the line";
    }
    for (const long code : CodePoints(raw)) {
      EXPECT_FALSE(code < 0 || (code >= 0x80 && code <= 0x9F)) << "a C1 byte reached the line";
    }
  }

  CallerTerminal watcher_;
};

class DropFileTextsE2e : public HostileTextsE2e,
                         public ::testing::WithParamInterface<std::tuple<Payload, Field>> {};

TEST_P(DropFileTextsE2e, ReachTheOthersOnlyAsPlainCharacters) {
  const auto& [payload, field] = GetParam();
  WatcherEnters();
  NodeStart start;
  start.door.lines[nb::door_sys::kLocation] = "LOC" + payload.bytes + "QTOWN";
  if (field == Field::kName) {
    start.door.name = "EV" + payload.bytes + "IL ZED";
  } else {
    start.door.name = "PLAIN GUY";
    start.door.alias = "AL" + payload.bytes + "IAS ZED";
  }
  HostileEnters(2, start, field == Field::kName ? "1" : "2");
  ASSERT_TRUE(WatcherSees(" has entered the chat."));
  const std::string handle = ArrivedHandle();
  ASSERT_THAT(handle, HasSubstr("Zed")) << handle;
  // The arrival notice in one colour from the name's first letter on (a
  // cell a character).
  const std::size_t cells = CodePoints(handle).size();
  for (int row = 1; row <= 25; ++row) {
    if (watcher_.screen().RowText(row).find(handle) == 2) {
      for (std::size_t column = 3; column < 3 + cells; ++column) {
        EXPECT_EQ(PcAttribute(watcher_.screen().Cell(row, static_cast<int>(column))),
                  PcAttribute(watcher_.screen().Cell(row, 3)))
            << column;
      }
    }
  }
  Type(2, "hello there\r");
  ASSERT_TRUE(WatcherSees(handle + ": hello there"));
  watcher_.Type("/USERS\r");
  ASSERT_TRUE(WatcherSees("Who is on line"));
  watcher_.Type("/INFO " + handle + "\r");
  ASSERT_TRUE(WatcherSees("QTOWN"));
  watcher_.Type("/J #1\r");
  ASSERT_TRUE(WatcherSees("s channel."));
  watcher_.Type("/J MAIN\r");
  ASSERT_TRUE(WatcherSees("is here with you."));
  ExpectOnlyPlainLinesWith("Zed");
  ExpectOnlyPlainLinesWith("QTOWN");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Payload, Field>>& info) {
  return std::string(std::get<0>(info.param).label) +
         (std::get<1>(info.param) == Field::kName ? "InTheName" : "InTheAlias");
}

INSTANTIATE_TEST_SUITE_P(Payloads, DropFileTextsE2e,
                         ::testing::Combine(::testing::ValuesIn(kPayloads),
                                            ::testing::Values(Field::kName, Field::kAlias)),
                         CaseName);

void PutBytes(const std::string& path, long offset, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// A length-prefixed text at `offset` of a file.
void PutText(const std::string& path, long offset, const std::string& text) {
  PutBytes(path, offset, static_cast<char>(text.size()) + text);
}

void PutWord(const std::string& path, long offset, int value) {
  PutBytes(path, offset, {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
}

// A stored profile and another node's record with codes in their texts, as
// an older door or a damaged file may have left them.
TEST_F(HostileTextsE2e, StoredProfilesAndNodeRecordsReachTheOthersOnlyAsPlainCharacters) {
  const std::string dirty = "\x1b]0;x\x07@0C@\x9b" + HighBytes().substr(0, 4);
  // Each text fits its 25-character field.
  // A first call stores the profile; the texts are then spoiled by hand.
  {
    NodeStart start;
    start.door.name = "PLAIN GUY";
    HostileEnters(2, start, "1");
    Type(2, "/Q\r");
    ASSERT_TRUE(Node(2).ExitsWith(0));
    nodes_.erase(2);
  }
  const std::string users = tree_.data_dir() + "NTRBUSER.DTA";
  PutText(users, nb::user_field::kHandle, "Ev" + dirty + "il Zed");
  PutText(users, nb::user_field::kLocation, "Loc" + dirty + "QTOWN");
  PutText(tree_.data_dir() + "NTRBUSER.IDX", nb::user_index_field::kHandle,
          "Ev" + dirty + "il Zed");
  WatcherEnters();
  // Node 3's record, in the main channel, spoiled the same way.
  const std::string node_file = tree_.msg_dir() + "NTRBNODE.DTA";
  const long node3 = 2 * static_cast<long>(nb::kNodeRecordSize);
  PutText(node_file, node3 + nb::node_field::kUserName, "Gh" + dirty + "ost Zed");
  PutWord(node_file, node3 + nb::node_field::kState, static_cast<int>(nb::SessionState::InChannel));
  NodeStart start;
  start.door.name = "PLAIN GUY";
  HostileEnters(2, start, "1");
  ASSERT_TRUE(WatcherSees(" has entered the chat."));
  const std::string handle = ArrivedHandle();
  ASSERT_THAT(handle, HasSubstr("Zed")) << handle;
  Type(2, "hello there\r");
  ASSERT_TRUE(WatcherSees(handle + ": hello there"));
  watcher_.Type("/USERS\r");
  ASSERT_TRUE(WatcherSees("ost Zed"));
  watcher_.Type("/INFO " + handle + "\r");
  ASSERT_TRUE(WatcherSees("QTOWN"));
  ExpectOnlyPlainLinesWith("Zed");
  ExpectOnlyPlainLinesWith("QTOWN");
}

}  // namespace
}  // namespace nbtest
