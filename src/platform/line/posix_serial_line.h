// The caller's connection on Linux, as NBLINE names it: "stdio" (the
// caller on stdin and stdout, as a BBS hands a session to a native door),
// "fd:N" (an inherited socket or terminal descriptor), a device path (a
// serial terminal or a pty, set raw at the DOOR.SYS rate) or
// "tcp:HOST:PORT" (connects out, for trying the door with a terminal
// program; an IPv6 address goes in brackets, "tcp:[::1]:2323"). The
// carrier is there while the connection is open.
//
// On a socket, or wherever the BBS says so, the connection speaks telnet
// (TelnetCodec): what the caller's client negotiates never reaches the
// chat as text.
//
// The line is the BBS's before and after the door: what Open changes on it
// (the terminal settings, the descriptors' status flags) is put back as it
// was found when the line is destroyed.
#pragma once

#include <termios.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/input_pacer.h"
#include "platform/line/telnet_codec.h"
#include "platform/serial_line.h"

namespace nb {

// The descriptors open when the process started, noted before the door
// opens any of its own: "fd:N" must name one the BBS handed over, not the
// door's own signal pipe that happens to get the number.
class InheritedDescriptors {
 public:
  InheritedDescriptors();
  bool Has(int fd) const;

 private:
  std::vector<int> fds_;
};

// The host and the port of "HOST:PORT" or "[IPV6]:PORT" (what follows
// "tcp:"). False, with the reason in *why, for a form that names no single
// host and port: a part missing, an unclosed bracket, an IPv6 address
// outside brackets (its colons would leave the port in doubt), a port
// number beyond 1 to 65535. A port that is no number is a service name.
bool SplitHostAndPort(const std::string& where, std::string* host, std::string* port,
                      std::string* why);

// Whether a line speaks telnet: on a socket unless told otherwise (NBTELNET).
enum class TelnetUse { kOnSockets, kAlways, kNever };

class PosixSerialLine final : public SerialLine {
 public:
  // Nullptr, with the reason in *why, when the connection cannot be made.
  static std::unique_ptr<PosixSerialLine> Open(const std::string& connection, std::uint32_t baud,
                                               std::string* why,
                                               TelnetUse telnet = TelnetUse::kOnSockets,
                                               const InheritedDescriptors* inherited = nullptr);
  ~PosixSerialLine() override;

  bool CanReceive() override;
  std::uint8_t Receive() override;
  bool Carrier() override;
  void Write(std::uint8_t byte) override;
  bool ReadyToSend() override;
  void Flush() override;
  std::size_t Unsent() override { return unsent_.size(); }
  std::uint64_t Sent() override { return sent_; }
  void SetLineParameters(std::uint32_t baud, int parity, int data_bits, int stop_bits) override;
  void SetModemLines(bool dtr, bool rts) override;
  void SendBreak() override;

  // The descriptor whose readiness means input (or the line's end).
  int input_fd() const { return in_fd_; }
  // The descriptor whose room for output ends a wait while bytes are held
  // back after a Flush (WantsRoom), because the caller's program stopped
  // reading.
  int output_fd() const { return out_fd_; }
  bool WantsRoom() const { return carrier_ && !unsent_.empty(); }
  // Input is taken no faster than the line's rate: the milliseconds until
  // more may be read (InputPacer), 0 when a byte may be now. Meanwhile what
  // the caller sends waits in the kernel.
  int MillisecondsUntilInput();

  // From now on the door's waits watch the input (InputEvents) and say what
  // they saw (NoteReadiness): the line is read only after a wait said it is
  // readable, until a read finds it drained, and a hang-up is learnt from
  // the wait. Without this, every question asks the descriptor itself.
  void TakeReadinessFromWaits() { waits_report_ = true; }
  // The poll events a wait asks of input_fd: the end of the line always,
  // bytes too while `bytes`; none once the end was seen, which stays ready
  // and is read out by Carrier.
  short InputEvents(bool bytes) const;
  // What a wait (poll's revents) saw on input_fd.
  void NoteReadiness(short seen);
  // Sleeps for the milliseconds given, noting whether input arrives
  // meanwhile: a pause must not leave the caller's bytes unseen.
  void SleepWatching(int milliseconds);

 private:
  // What the line was when found, to be put back.
  struct FoundState {
    int in_flags = -1;
    int out_flags = -1;
    bool has_settings = false;
    termios settings{};
  };

  PosixSerialLine(int in_fd, int out_fd, bool owned, bool is_tty, std::uint32_t baud,
                  const FoundState& found);
  // Writes as much of the bytes as the line takes now; how many that was.
  // An error other than no room is the carrier's loss.
  std::size_t PutOut(std::string_view bytes);
  // Puts bytes on the connection as they are, holding back what it does
  // not take now.
  void WriteRaw(std::string_view bytes);
  void RestoreFoundState();
  // Reads what the pace allows.
  void Fill();
  // Reads a byte whatever the pace: a line that reports its end must be
  // seen to end.
  void ReadEnd();
  // Reads up to n bytes into the empty buffer; the end of the line is the
  // carrier's loss.
  void ReadUpTo(std::size_t n);
  void Lost();
  // DCD on a real serial port; a pty or socket has no modem lines.
  bool ModemCarrier();

  int in_fd_;
  int out_fd_;
  bool owned_;
  bool is_tty_;
  bool carrier_ = true;
  // Waits report readiness (TakeReadinessFromWaits): may_read_ says the
  // input may hold bytes (not known otherwise), end_seen_ that a wait saw
  // the line hang up.
  bool waits_report_ = false;
  bool may_read_ = true;
  bool end_seen_ = false;
  // The modem lines answer TIOCMGET (a serial port, not a pty); they are
  // asked at most once a check interval.
  bool has_modem_lines_ = false;
  // The line format last set on the terminal: a driver that sets the same
  // again (each write of its line control) costs no calls.
  std::array<std::uint32_t, 4> format_set_{};
  std::int64_t next_modem_check_ms_ = 0;
  // The caller's bytes read and not yet taken, from next_ on.
  std::string input_;
  std::size_t next_ = 0;
  std::unique_ptr<TelnetCodec> telnet_;
  InputPacer pacer_;
  // Bytes written and not yet on the wire, oldest first: the run that
  // gathers, and what the line had no room for.
  std::string unsent_;
  std::uint64_t sent_ = 0;
  FoundState found_;
};

}  // namespace nb
