// The telnet protocol on a caller's line (RFC 854 and the option
// negotiation of RFC 1143, parsed by libtelnet): commands and
// subnegotiations are taken out of what the caller sends and answered,
// 0xFF is doubled on output, and the door offers to echo and to suppress
// go-ahead, which puts a plain telnet client into character mode.
//
// Every other option is refused, compression (MCCP, options 85 and 86)
// among them. Subnegotiations are taken out whole before libtelnet sees
// them: the door uses none, and libtelnet would pass the part of a long one
// beyond its buffer (16 kB) on as typed text, and start inflating what
// follows a compression marker whether compression was agreed or not.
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
  // Where the caller's bytes stand, as far as finding subnegotiations
  // goes: plain bytes, after an IAC, at the option byte of a negotiation,
  // inside a subnegotiation, after an IAC inside one.
  enum class Scan { kData, kIac, kOption, kSub, kSubIac };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  // Appends what the caller sent less its subnegotiations to *kept.
  void TakeOutSubnegotiations(std::string_view raw, std::string* kept);
  // The command byte after an IAC, outside a subnegotiation.
  void AfterIac(char command, std::string* kept);
  void Deliver(std::string_view data);

  std::function<void(std::string_view)> send_;
  telnet_t* telnet_ = nullptr;
  std::string* text_ = nullptr;
  bool after_cr_ = false;
  Scan scan_ = Scan::kData;
  std::string kept_;  // what libtelnet is given of each read
};

}  // namespace nb
