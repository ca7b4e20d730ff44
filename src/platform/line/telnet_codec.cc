#include "platform/line/telnet_codec.h"

#include <libtelnet.h>

namespace nb {
namespace {

// What the door does itself (echo, no go-ahead) and lets the caller's side
// do (no go-ahead). Every other option is refused as libtelnet does by
// default: a WILL gets DONT, a DO gets WONT. The door never asks for
// compression: a caller's program that compresses what it sends would type
// thousands of keys with each byte on the wire.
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
  kept_.clear();
  TakeOutSubnegotiations(raw, &kept_);
  text_ = text;
  telnet_recv(telnet_, kept_.data(), kept_.size());
  text_ = nullptr;
}

// A subnegotiation runs from IAC SB to IAC SE, with IAC doubled inside; an
// IAC and any other command ends it as well, and that command counts, as
// libtelnet reads it. However long it runs, nothing of it is kept.
void TelnetCodec::TakeOutSubnegotiations(std::string_view raw, std::string* kept) {
  for (const char ch : raw) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (scan_) {
      case Scan::kData:
        if (byte == TELNET_IAC) {
          scan_ = Scan::kIac;  // kept with the byte that follows it
        } else {
          kept->push_back(ch);
        }
        break;
      case Scan::kIac:
        AfterIac(ch, kept);
        break;
      case Scan::kOption:
        kept->push_back(ch);
        scan_ = Scan::kData;
        break;
      case Scan::kSub:
        if (byte == TELNET_IAC) {
          scan_ = Scan::kSubIac;
        }
        break;
      case Scan::kSubIac:
        if (byte == TELNET_SE) {
          scan_ = Scan::kData;
        } else if (byte == TELNET_IAC) {
          scan_ = Scan::kSub;
        } else {
          AfterIac(ch, kept);
        }
        break;
    }
  }
}

void TelnetCodec::AfterIac(char command, std::string* kept) {
  const auto byte = static_cast<unsigned char>(command);
  if (byte == TELNET_SB) {
    scan_ = Scan::kSub;
    return;
  }
  kept->push_back(static_cast<char>(TELNET_IAC));
  kept->push_back(command);
  const bool negotiation =
      byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT;
  scan_ = negotiation ? Scan::kOption : Scan::kData;
}

void TelnetCodec::Send(std::uint8_t byte) {
  const char ch = static_cast<char>(byte);
  // Only IAC is escaped; nothing is compressed (kOptions offers no
  // compression), so any other byte goes as it is without libtelnet's
  // round of calls for each character.
  if (telnet_ == nullptr || byte != TELNET_IAC) {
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
      // Negotiation is answered inside libtelnet; other commands are
      // dropped (subnegotiations never get this far).
      break;
  }
}

}  // namespace nb
