// The caller's port as the terminal opens it: the line NBLINE names, the
// driver and the port layer together.
#include "serial/port_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/local_writer.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/forwarding_platform.h"
#include "platform/testing/serial_testing.h"
#include "serial/uart/uart_driver.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// A host whose only serial line is "line", a scripted one.
class OneLineHost : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::unique_ptr<SerialLine> OpenSerialLine(const std::string& connection, std::uint32_t,
                                             std::string* why) override {
    if (connection != "line") {
      *why = "no such line: " + connection;
      return nullptr;
    }
    auto line = std::make_unique<test::ScriptedLine>();
    // The raw pointer is kept before ownership passes to the caller, so a test can still script
    // the line; it is valid only while the session holds that line.
    line_ = line.get();
    return line;
  }
  test::ScriptedLine* line_ = nullptr;
};

class PortSessionTest : public ::testing::Test {
 protected:
  // Settings for COM1 on the one line the host knows; fields not set here keep their PortSettings
  // defaults.
  PortSettings Com1(std::int32_t rate = 9600) {
    PortSettings settings;
    settings.port_number = 1;
    settings.rate = rate;
    settings.connection = "line";
    return settings;
  }

  // Each member is built from those above it, so the order of declaration matters.
  FakePlatform fake_;
  OneLineHost host_{fake_};
  LocalWriter local_{host_};
  PcMachine machine_;
  PortLayer layer_{host_.clock()};
  UartDriver driver_{machine_};
  PortSession session_{host_, local_, layer_, driver_};

  // Without a driver the table would answer PortStart with 8905, and Open would return null.
  void SetUp() override { driver_.Install(layer_); }
};

TEST_F(PortSessionTest, TheCallerIsReadAndWrittenThroughTheOpenPort) {
  CallerLine* caller = session_.Open(Com1(2400));
  ASSERT_NE(caller, nullptr);
  test::ScriptedLine& line = *host_.line_;
  EXPECT_EQ(line.baud, 2400u);
  EXPECT_EQ(line.data_bits, 8);
  EXPECT_EQ(line.parity, 0);
  // DTR is up because kDefaults includes kRaiseLinesOnStart.
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(layer_.ops().PortHwFlowState(session_.port()), 1) << "RTS/CTS flow control, flowing";
  caller->WriteString("hello");
  // Lets the emulated machine run, so that what was queued reaches the line.
  machine_.Service();
  EXPECT_EQ(line.sent, "hello");
  line.Send("k");
  // HasInput polls the driver first, so no Service call is needed for the character to arrive.
  EXPECT_TRUE(caller->HasInput());
  EXPECT_EQ(caller->Read(), 'k');
  EXPECT_FALSE(caller->HasInput());
  EXPECT_TRUE(caller->Carrier());
  line.carrier = false;
  EXPECT_FALSE(caller->Carrier());
  // Closing puts the chip back as the BBS left it and does not drop the
  // caller's lines.
  EXPECT_TRUE(session_.port()->options & port_option::kRestoreUart);
  EXPECT_FALSE(session_.port()->options & port_option::kDropLinesOnRelease);
  session_.Close();
  EXPECT_EQ(session_.port(), nullptr);
  // The caller pointer is the session itself, so it can still be used after Close.
  EXPECT_FALSE(caller->Carrier()) << "no port, no carrier";
}

// A caller whose program stopped reading is waited for a few seconds at
// the close, asleep between looks at the line, and then given up.
TEST_F(PortSessionTest, TheCloseSleepsOnACallerWhoTakesNothingAndGivesUpSoon) {
  CallerLine* caller = session_.Open(Com1());
  ASSERT_NE(caller, nullptr);
  host_.line_->room = false;
  caller->WriteString("Goodbye!");
  const std::size_t waits_before = fake_.waits().size();
  session_.Close();
  EXPECT_EQ(session_.port(), nullptr);
  int slept_ms = 0;
  for (std::size_t i = waits_before; i < fake_.waits().size(); ++i) {
    EXPECT_GT(fake_.waits()[i], 0) << "every look at the line ends in a sleep";
    slept_ms += fake_.waits()[i];
  }
  EXPECT_GE(slept_ms, 2000);
  EXPECT_LE(slept_ms, 5000);
}

// Seven bits with even parity arrive at the line as 7 and parity code 2.
TEST_F(PortSessionTest, SevenBitsWithEvenParityWhenDoorSysSaysSo) {
  PortSettings settings = Com1();
  settings.seven_even = true;
  ASSERT_NE(session_.Open(settings), nullptr);
  EXPECT_EQ(host_.line_->data_bits, 7);
  EXPECT_EQ(host_.line_->parity, 2);
}

// Open gives up before PortStart, so the port stays null, and the host's reason reaches the local
// screen after the NBLINE prefix.
TEST_F(PortSessionTest, ALineThatCannotBeOpenedIsReportedAndNothingOpens) {
  PortSettings settings = Com1();
  settings.connection = "/dev/ttyS99";
  EXPECT_EQ(session_.Open(settings), nullptr);
  EXPECT_EQ(session_.port(), nullptr);
  EXPECT_THAT(fake_.console().ScreenRow(1), HasSubstr("NBLINE: no such line: /dev/ttyS99"));
}

TEST_F(PortSessionTest, AnIrqAboveFifteenOrNoneHasNoVector) {
  // The cases take both ends of each range, 1 to 7 and 8 to 15, and values outside them: 7 + 8 is
  // 0Fh, 8 + 104 is 70h, and 0, 16 and -3 give 0.
  const std::pair<int, int> cases[] = {{0, 0},     {1, 0x09},  {4, 0x0C}, {7, 0x0F}, {8, 0x70},
                                       {10, 0x72}, {15, 0x77}, {16, 0},   {-3, 0}};
  for (const auto& [irq, vector] : cases) {
    EXPECT_EQ(VectorOfIrq(irq), vector) << irq;
  }
}

}  // namespace
}  // namespace nb
