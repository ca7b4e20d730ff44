// A NetLink whose server is the test: it says what the server sends, reads
// what was sent, and makes the next connection or write fail.
//
//   FakeNetLink link;
//   link.FailNextConnect("cannot connect to irc:6667: Connection refused");
//   link.ServerSends(":irc 001 Bridge :Welcome\r\n");
//   EXPECT_EQ(link.TakeSent(), "NICK Bridge\r\n...");
//   link.ServerCloses();
//
// Its descriptor is a pipe's end that polls readable while something the
// server sent (or its closing) waits to be received.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/net/net_link.h"

namespace nb {

class FakeNetLink : public NetLink {
 public:
  FakeNetLink();
  ~FakeNetLink() override;
  FakeNetLink(const FakeNetLink&) = delete;
  FakeNetLink& operator=(const FakeNetLink&) = delete;

  bool Connect(const LinkTarget& target, std::string* why) override;
  int fd() const override { return open_ ? pipe_[0] : -1; }
  bool WantsWrite() const override { return false; }
  LinkStatus Send(std::string_view bytes, std::string* why) override;
  LinkStatus Flush(std::string*) override { return LinkStatus::kOk; }
  LinkStatus Receive(std::string* bytes, std::string* why) override;
  void Close() override;

  void ServerSends(std::string_view bytes);
  void ServerCloses();
  void FailNextConnect(std::string why) { connect_failures_.push_back(std::move(why)); }
  void FailNextSend(std::string why) { send_failure_ = std::move(why); }
  // What was sent since the last call.
  std::string TakeSent();

  bool open() const { return open_; }
  const std::vector<LinkTarget>& connects() const { return connects_; }

 private:
  void Signal();
  void Drain();

  int pipe_[2] = {-1, -1};
  bool open_ = false;
  bool closing_ = false;
  std::string incoming_;
  std::string sent_;
  std::deque<std::string> connect_failures_;
  std::string send_failure_;
  std::vector<LinkTarget> connects_;
};

}  // namespace nb
