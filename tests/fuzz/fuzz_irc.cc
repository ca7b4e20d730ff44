// What an IRC server (or a hostile one) sends, through everything a
// received line meets: the line splitter, the grammar, CTCP, the stripping
// of formatting and the code-page conversion, and the client session. A
// parsed message formats back to itself; nothing the session writes is
// longer than a line or carries a line end, NUL or second line; and no
// event text holds a control byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "irc/charset.h"
#include "irc/ctcp.h"
#include "irc/line_splitter.h"
#include "irc/message.h"
#include "irc/session.h"

namespace {

using namespace nb::irc;

void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

void CheckOutputLine(const std::string& line) {
  Check(line.size() >= 2 && line.size() <= kMaxLineBytes);
  Check(line.substr(line.size() - 2) == "\r\n");
  Check(line.find_first_of(std::string_view("\r\n\0", 3)) == line.size() - 2);
}

void CheckShownText(std::string_view text, std::size_t most) {
  Check(text.size() <= most);
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    Check(byte >= 0x20 && byte != 0x7F);
  }
}

void CheckLine(const std::string& line) {
  Check(line.size() <= kMaxLineBytes - 2);
  const std::optional<Message> message = Parse(line);
  if (message) {
    const std::string formatted = Format(*message);
    CheckOutputLine(formatted);
    if (formatted.size() < kMaxLineBytes) {
      Check(Parse(formatted.substr(0, formatted.size() - 2)) == message);
    }
  }
  const std::string plain = StripFormatting(line);
  Check(plain.size() <= line.size());
  const std::string shown = Utf8ToCp437(plain);
  CheckShownText(shown, plain.size());
  Check(Utf8ToCp437(Cp437ToUtf8Text(shown)) == shown);
  if (const std::optional<Ctcp> ctcp = ParseCtcp(line)) {
    Check(!ctcp->command.empty());
    Check(ParseCtcp(FormatCtcp(ctcp->command, ctcp->text)).has_value());
  }
}

void Drain(Session* session, Millis now) {
  while (std::optional<Millis> due = session->OutputDue(now)) {
    now = std::max(now, *due);
    const std::optional<std::string> line = session->NextOutput(now);
    Check(line.has_value());
    CheckOutputLine(*line);
  }
}

void CheckEvents(const std::vector<Event>& events) {
  for (const Event& event : events) {
    // These two carry a nick, kept as the server spelt it.
    if (event.kind != EventKind::kRegistered && event.kind != EventKind::kMemberRenamed) {
      CheckShownText(event.text, kMaxLineBytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  LineSplitter splitter;
  for (const std::string& line : splitter.Receive(input)) {
    CheckLine(line);
  }

  // The first byte chooses the pieces' size and whether the session uses
  // SASL; the rest comes after a welcome and a joined channel.
  SessionSettings settings;
  settings.nick = "Bridge";
  settings.realname = BridgeRealname("Harbour");
  settings.channels = {"#main", "#room"};
  settings.password = "secret";
  settings.sasl = size > 0 && (data[0] & 0x80) != 0;
  Session session(settings);
  Millis now(0);
  session.Start(now);
  if (size == 0 || (data[0] & 0x40) == 0) {
    CheckEvents(session.Receive(
        ":irc 001 Bridge :hi\r\n:Bridge!b@h JOIN #main\r\n:irc 353 Bridge = #main :Ann @Bob\r\n"
        ":irc 366 Bridge #main :end\r\n",
        now));
  }
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 32;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    now += Millis(250);
    CheckEvents(session.Receive(input.substr(at, piece), now));
    CheckEvents(session.Tick(now));
    session.Say("#main", input.substr(at, piece));
    session.Act("Ann", input.substr(at, piece));
    Drain(&session, now);
  }
  for (const Member& member : session.Members("#main")) {
    Check(!member.nick.empty());
    CheckShownText(member.realname, kMaxLineBytes);
  }
  return 0;
}
