#include "platform/testing/fake_net_link.h"

#include <poll.h>

#include <gtest/gtest.h>

namespace nb {
namespace {

bool Readable(const NetLink& link) {
  pollfd entry{link.fd(), POLLIN, 0};
  return poll(&entry, 1, 0) == 1;
}

TEST(FakeNetLinkTest, ScriptsTheServer) {
  FakeNetLink link;
  std::string why;
  link.FailNextConnect("cannot connect to irc:6667: Connection refused");
  LinkTarget target;
  target.host = "irc";
  EXPECT_FALSE(link.Connect(target, &why));
  EXPECT_EQ(why, "cannot connect to irc:6667: Connection refused");
  EXPECT_EQ(link.fd(), -1);
  ASSERT_TRUE(link.Connect(target, &why));
  EXPECT_EQ(link.connects().size(), 2u);

  EXPECT_FALSE(Readable(link));
  link.ServerSends("PING :a\r\n");
  EXPECT_TRUE(Readable(link));
  std::string bytes;
  EXPECT_EQ(link.Receive(&bytes, &why), LinkStatus::kOk);
  EXPECT_EQ(bytes, "PING :a\r\n");
  EXPECT_FALSE(Readable(link));

  EXPECT_EQ(link.Send("PONG :a\r\n", &why), LinkStatus::kOk);
  EXPECT_EQ(link.TakeSent(), "PONG :a\r\n");
  EXPECT_EQ(link.TakeSent(), "");
  link.FailNextSend("cannot write to irc:6667: Broken pipe");
  EXPECT_EQ(link.Send("x", &why), LinkStatus::kFailed);
  EXPECT_EQ(why, "cannot write to irc:6667: Broken pipe");

  link.ServerSends("last\r\n");
  link.ServerCloses();
  EXPECT_TRUE(Readable(link));
  bytes.clear();
  EXPECT_EQ(link.Receive(&bytes, &why), LinkStatus::kClosed);
  EXPECT_EQ(bytes, "last\r\n");
  link.Close();
  EXPECT_FALSE(link.open());
  EXPECT_EQ(link.Receive(&bytes, &why), LinkStatus::kFailed);
}

}  // namespace
}  // namespace nb
