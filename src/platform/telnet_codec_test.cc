#include "platform/telnet_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace nb {
namespace {

using ::testing::HasSubstr;

class TelnetCodecTest : public ::testing::Test {
 protected:
  TelnetCodec codec_{[this](std::string_view bytes) { sent_.append(bytes); }};
  std::string sent_;
};

constexpr char kIac = '\xff';

TEST_F(TelnetCodecTest, TheDoorOffersToEchoAndToSuppressGoAhead) {
  codec_.Start();
  EXPECT_EQ(sent_, std::string("\xff\xfb\x01\xff\xfb\x03", 6));
}

TEST_F(TelnetCodecTest, AClientsOpeningBurstLeavesOnlyWhatWasTyped) {
  codec_.Start();
  sent_.clear();
  // WILL TTYPE, WILL NAWS, WILL TSPEED, WILL LINEMODE, WILL NEW-ENVIRON,
  // DO ECHO, DO SGA, SB NAWS 80x25, SB TTYPE IS "ANSI", then the caller.
  const std::string burst =
      std::string("\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x22\xff\xfb\x27", 15) +
      std::string("\xff\xfd\x01\xff\xfd\x03", 6) +
      std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9) +
      std::string(
          "\xff\xfa\x18\x00"
          "ANSI\xff\xf0",
          10) +
      "hi\r";
  std::string text;
  // Split anywhere: a command may straddle two reads.
  for (std::size_t at = 0; at < burst.size(); at += 4) {
    codec_.Receive(std::string_view(burst).substr(at, 4), &text);
  }
  EXPECT_EQ(text, "hi\r");
  // Every option but echo and go-ahead is refused: DONT for each WILL.
  for (const char option : {'\x18', '\x1f', '\x20', '\x22', '\x27'}) {
    EXPECT_THAT(sent_, HasSubstr(std::string{kIac, '\xfe', option}));
  }
}

TEST_F(TelnetCodecTest, EnterIsOneCarriageReturnAndOutputDoublesIac) {
  std::string text;
  codec_.Receive(std::string("a\r\0b\r\nc\r", 8), &text);
  codec_.Receive("\nd", &text);
  EXPECT_EQ(text, "a\rb\rc\rd");
  codec_.Send(0xFF);
  codec_.Send('x');
  EXPECT_EQ(sent_, "\xff\xffx");
  // A doubled IAC from the caller is the byte itself.
  text.clear();
  codec_.Receive("\xff\xff", &text);
  EXPECT_EQ(text, "\xff");
}

}  // namespace
}  // namespace nb
