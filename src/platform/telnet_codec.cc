#include "platform/telnet_codec.h"

#include <libtelnet.h>

namespace nb {
namespace {

// What the door does itself (echo, no go-ahead) and lets the caller's side
// do (no go-ahead). Every other option is refused as libtelnet does by
// default: a WILL gets DONT, a DO gets WONT.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(std::function<void(std::string_view)> send) : send_(std::move(send)) {
  telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) {
    telnet_free(telnet_);
  }
}

void TelnetCodec::Start() {
  if (telnet_ == nullptr) {
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetCodec::Receive(std::string_view raw, std::string* text) {
  if (telnet_ == nullptr) {
    text->append(raw);
    return;
  }
  text_ = text;
  telnet_recv(telnet_, raw.data(), raw.size());
  text_ = nullptr;
}

void TelnetCodec::Send(std::uint8_t byte) {
  const char ch = static_cast<char>(byte);
  if (telnet_ == nullptr) {
    send_(std::string_view(&ch, 1));
    return;
  }
  telnet_send(telnet_, &ch, 1);
}

void TelnetCodec::Deliver(std::string_view data) {
  if (text_ == nullptr) {
    return;
  }
  for (const char ch : data) {
    const bool line_end_tail = after_cr_ && (ch == '\n' || ch == '\0');
    after_cr_ = ch == '\r';
    if (!line_end_tail) {
      text_->push_back(ch);
    }
  }
}

void TelnetCodec::OnEvent(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec->Deliver(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_SEND:
      codec->send_(std::string_view(event->data.buffer, event->data.size));
      break;
    default:
      // Negotiation is answered inside libtelnet; subnegotiations (the
      // window size, the terminal type) and other commands are dropped.
      break;
  }
}

}  // namespace nb
