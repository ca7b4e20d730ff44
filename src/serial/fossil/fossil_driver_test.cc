#include "serial/fossil/fossil_driver.h"

#include <gtest/gtest.h>

#include "platform/pc/uart_registers.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/serial_testing.h"

namespace nb {
namespace {

using namespace port_error;

TEST(FossilFormatTest, FormatBytes) {
  // Starts at 1 so that the check for 0 proves FormatByte clears it.
  std::uint16_t status = 1;
  EXPECT_EQ(FossilDriver::FormatByte(2400, 0, 8, 1, &status), 0xA3);
  EXPECT_EQ(status, 0);
  // 9600 is code 7 and parity 2 becomes code 3: 7 * 32 + 3 * 8 + 0 + 2 = 250, or FAh.
  EXPECT_EQ(FossilDriver::FormatByte(9600, 2, 7, 1, &status), 0xFA);
  FossilDriver::FormatByte(38400, 0, 8, 1, &status);
  EXPECT_EQ(status, kBadRate);
  FossilDriver::FormatByte(9600, 3, 8, 1, &status);
  EXPECT_EQ(status, kBadParity);
}

class FossilDriverTest : public ::testing::Test {
 protected:
  FossilDriverTest() : layer_(host_.clock()), driver_(bios_) {
    driver_.Install(layer_);
    driver_.ConnectLine(0, &line_);
  }
  // Members are built in this order, so host_ exists before layer_ asks it for the clock.
  FakePlatform host_;
  FossilBios bios_;
  PortLayer layer_;
  FossilDriver driver_;
  test::ScriptedLine line_;
};

TEST_F(FossilDriverTest, StartsSetsTheFormatAndCarriesCharacters) {
  PortRef port = nullptr;
  layer_.ops().PortStart(&port, 0, 2400, 0, 8, 1, 4096, 4096, port_option::kDefaults);
  ASSERT_EQ(layer_.status(), 0);
  EXPECT_EQ(bios_.last_format(), 0xA3);
  EXPECT_EQ(line_.baud, 2400u);
  layer_.PortWriteString(port, "hi");
  EXPECT_EQ(line_.sent, "hi");
  line_.Send("x");
  EXPECT_TRUE(layer_.ops().PortHasInput(port));
  std::uint8_t ch = 0;
  layer_.ops().PortRead(port, &ch);
  EXPECT_EQ(ch, 'x');
  EXPECT_EQ(layer_.status(), 0);
  // Nothing waiting: AH 07h is a time-out.
  layer_.ops().PortRead(port, &ch);
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(layer_.status(), kReported + kTimeOut);
  // A damaged character is delivered all the same.
  line_.Send("p", kLineParity);
  layer_.ops().PortRead(port, &ch);
  EXPECT_EQ(ch, 'p');
  EXPECT_EQ(layer_.status(), kReported + kDamaged);
  // The used counts start at 1, so the sum of 0 below can only come from PortCounts.
  std::uint32_t in_free = 0, out_free = 0, in_used = 1, out_used = 1;
  layer_.ops().PortCounts(port, &in_free, &out_free, &in_used, &out_used);
  EXPECT_EQ(in_free, 65535u);
  EXPECT_EQ(out_free, 65535u);
  EXPECT_EQ(in_used + out_used, 0u);
  layer_.PortHwFlowOn(port, 1800, 200, 10);
  EXPECT_EQ(layer_.status(), kReported + kNotSupported);
  EXPECT_EQ(layer_.PortCarrierCheck(port) & uart::kMsrCarrier, uart::kMsrCarrier);
  line_.carrier = false;
  EXPECT_EQ(layer_.PortCarrierCheck(port) & uart::kMsrCarrier, 0);
  layer_.ops().PortRelease(&port);
  EXPECT_EQ(port, nullptr);
}

TEST_F(FossilDriverTest, Com5AndFastRatesAreRefused) {
  PortRef port = nullptr;
  layer_.ops().PortStart(&port, 4, 2400, 0, 8, 1, 4096, 4096, port_option::kDefaults);
  EXPECT_EQ(layer_.status(), kBadPort);
  EXPECT_EQ(bios_.calls(), 0);  // before any int 14h call
  layer_.ops().PortStart(&port, 0, 38400, 0, 8, 1, 4096, 4096, port_option::kDefaults);
  EXPECT_EQ(layer_.status(), kBadRate);
  EXPECT_EQ(port, nullptr);
  // Attach had already taken slot 1 when the rate was refused, so an empty slot shows that
  // PortStart gave it back.
  EXPECT_EQ(layer_.slot(1), nullptr);
}

}  // namespace
}  // namespace nb
