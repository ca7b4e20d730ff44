#include "platform/testing/fake_net_link.h"

#include <fcntl.h>
#include <unistd.h>

namespace nb {

FakeNetLink::FakeNetLink() {
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    pipe_[0] = pipe_[1] = -1;
  }
}

FakeNetLink::~FakeNetLink() {
  for (int fd : pipe_) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool FakeNetLink::Connect(const LinkTarget& target, std::string* why) {
  Close();
  connects_.push_back(target);
  if (!connect_failures_.empty()) {
    *why = std::move(connect_failures_.front());
    connect_failures_.pop_front();
    return false;
  }
  open_ = true;
  return true;
}

LinkStatus FakeNetLink::Send(std::string_view bytes, std::string* why) {
  if (!open_) {
    *why = "the link is closed";
    return LinkStatus::kFailed;
  }
  if (!send_failure_.empty()) {
    *why = std::move(send_failure_);
    send_failure_.clear();
    return LinkStatus::kFailed;
  }
  sent_.append(bytes);
  return LinkStatus::kOk;
}

LinkStatus FakeNetLink::Receive(std::string* bytes, std::string* why) {
  if (!open_) {
    *why = "the link is closed";
    return LinkStatus::kFailed;
  }
  Drain();
  bytes->append(incoming_);
  incoming_.clear();
  if (closing_) {
    *why = "the server closed the link";
    return LinkStatus::kClosed;
  }
  return LinkStatus::kOk;
}

void FakeNetLink::Close() {
  open_ = false;
  closing_ = false;
  incoming_.clear();
  Drain();
}

void FakeNetLink::ServerSends(std::string_view bytes) {
  incoming_.append(bytes);
  Signal();
}

void FakeNetLink::ServerCloses() {
  closing_ = true;
  Signal();
}

std::string FakeNetLink::TakeSent() {
  std::string sent = std::move(sent_);
  sent_.clear();
  return sent;
}

void FakeNetLink::Signal() {
  const char byte = 1;
  if (pipe_[1] >= 0 && write(pipe_[1], &byte, 1) < 0) {
    // The pipe is full: it polls readable already.
  }
}

void FakeNetLink::Drain() {
  char bytes[64];
  while (pipe_[0] >= 0 && read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace nb
