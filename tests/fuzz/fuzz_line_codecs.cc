// What a caller's program sends, as the two codecs on the line take it:
// telnet (commands, subnegotiations, line ends cut anywhere) and UTF-8
// (sequences cut short, overlong, out of range). Every byte the telnet side
// keeps must have come in, and the UTF-8 side yields only CP437 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line/telnet_codec.h"
#include "term/caller_charset.h"
#include "term/terminal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string sent;
  TelnetCodec telnet([&sent](std::string_view bytes) { sent.append(bytes); });
  telnet.Start();
  std::string text;
  // Fed in pieces whose sizes the input's first byte chooses.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    telnet.Receive(input.substr(at, piece), &text);
  }
  if (text.size() > input.size()) {
    std::abort();
  }
  for (const char ch : text) {
    telnet.Send(static_cast<std::uint8_t>(ch));
  }

  test::CallerSide side;
  Utf8CallerLine line(side);
  side.Type(input);
  std::size_t decoded = 0;
  while (line.HasInput()) {
    line.Read();
    ++decoded;
  }
  if (decoded > input.size()) {
    std::abort();
  }
  line.WriteString(input);
  return 0;
}
