#include "platform/line/telnet_codec.h"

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

TEST_F(TelnetCodecTest, CompressionIsRefusedAndItsMarkerStartsNothing) {
  // WILL COMPRESS, WILL COMPRESS2, DO COMPRESS, DO COMPRESS2.
  std::string text;
  codec_.Receive(std::string("\xff\xfb\x55\xff\xfb\x56\xff\xfd\x55\xff\xfd\x56", 12), &text);
  EXPECT_EQ(sent_, std::string("\xff\xfe\x55\xff\xfe\x56\xff\xfc\x55\xff\xfc\x56", 12));
  // The client starts compressing all the same: 51 bytes of zlib that
  // inflate to "zipped\r" 2000 times.
  const std::string zipped(
      "\x78\xda\xed\xc5\xa1\x01\x00\x00\x04\x00\xb0\x0b\x7c\x49\xd0\x64\xd7\x3b\x42\xdd\xca"
      "\xb6\x67\x2a\x63\x25\x49\x92\x24\x49\x92\x24\x49\x92\x24\x49\x92\x24\x49\x92\x24"
      "\x49\x92\x24\x49\xfa\x74\xd5\x78\x4c\x7d",
      51);
  const std::string wire = std::string("\xff\xfa\x56\xff\xf0", 5) + zipped;
  codec_.Receive(wire, &text);
  // What follows the marker is taken as it came: never more than arrived.
  EXPECT_EQ(text, zipped);
}

TEST_F(TelnetCodecTest, ASubnegotiationIsDroppedWholeHoweverLong) {
  std::string text;
  // Past libtelnet's 16 kB buffer, in reads of 512 as the line makes them.
  const std::string endless = std::string("\xff\xfa\x18", 3) + std::string(20'000, 'Q');
  for (std::size_t at = 0; at < endless.size(); at += 512) {
    codec_.Receive(std::string_view(endless).substr(at, 512), &text);
  }
  EXPECT_EQ(text, "");
  // A doubled IAC inside does not end it; IAC SE does.
  codec_.Receive(std::string("QQ\xff\xffQ\xff\xf0"
                             "after\r",
                             13),
                 &text);
  EXPECT_EQ(text, "after\r");
  // A command inside ends it too, and counts: here a DO ECHO, answered.
  text.clear();
  sent_.clear();
  codec_.Receive(std::string("\xff\xfa\x1fxy\xff\xfd\x01z", 9), &text);
  EXPECT_EQ(text, "z");
  EXPECT_EQ(sent_, std::string("\xff\xfb\x01", 3));
}

}  // namespace
}  // namespace nb
