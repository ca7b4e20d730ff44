#include "platform/posix/machine_id.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(MachineIdTest, TheMachineIdDecidesAndTheHostNameStandsInForAMissingOne) {
  const std::uint64_t id = MachineIdOf("3d1219c7c4c5404aaa1f6d2a48adfda4\n", "vm");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(MachineIdOf("3d1219c7c4c5404aaa1f6d2a48adfda4", "other"), id);
  EXPECT_NE(MachineIdOf("0a1219c7c4c5404aaa1f6d2a48adfda4", "vm"), id);

  const std::uint64_t by_host = MachineIdOf("", "vm");
  EXPECT_NE(by_host, 0u);
  EXPECT_NE(by_host, id);
  EXPECT_EQ(MachineIdOf("uninitialized\n", "vm"), by_host);
  EXPECT_NE(MachineIdOf(" \n", "bbs2"), by_host);
  EXPECT_EQ(MachineIdOf("", ""), 0u);
}

TEST(MachineIdTest, ThisHostHasOne) {
  EXPECT_NE(HostMachineId(), 0u);
  EXPECT_EQ(HostMachineId(), HostMachineId());
}

}  // namespace
}  // namespace nb
