/*
 * Keeps one flag per requesting node and a single shared expiry time, which a new request pushes
 * back for all.
 */
#include "chat/chat_requests.h"

namespace nb {

void ChatRequests::Received(int n, TimeStamp now) {
  reset_at_ = AddToStamp(now, 0, kLifetimeSeconds);
  if (n >= 1 && n <= kNodes) {
    flags_[n] = true;
  }
}

void ChatRequests::Clear(int n) {
  if (n >= 1 && n <= kNodes) {
    flags_[n] = false;
  }
}

void ChatRequests::ClearAll(TimeStamp now) {
  flags_.reset();
  reset_at_ = AddToStamp(now, 0, kLifetimeSeconds);
}

}  // namespace nb
