// The telnet protocol on a caller's line (RFC 854 and the option
// negotiation of RFC 1143, parsed by libtelnet): commands and
// subnegotiations are taken out of what the caller sends and answered,
// 0xFF is doubled on output, and the door offers to echo and to suppress
// go-ahead, which puts a plain telnet client into character mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace nb {

class TelnetCodec {
 public:
  // `send` puts bytes on the connection as they are.
  explicit TelnetCodec(std::function<void(std::string_view)> send);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The offers a connection starts with.
  void Start();
  // What arrived on the connection; the caller's own bytes are appended to
  // *text. The second byte of an end of line (CR LF, CR NUL) is dropped:
  // the door reads Enter as CR alone.
  void Receive(std::string_view raw, std::string* text);
  // One byte of the door's output.
  void Send(std::uint8_t byte);

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Deliver(std::string_view data);

  std::function<void(std::string_view)> send_;
  telnet_t* telnet_ = nullptr;
  std::string* text_ = nullptr;
  bool after_cr_ = false;
};

}  // namespace nb
