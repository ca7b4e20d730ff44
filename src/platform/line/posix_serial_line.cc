#include "platform/line/posix_serial_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace nb {
namespace {

speed_t SpeedOf(std::uint32_t baud) {
  struct Rate {
    std::uint32_t baud;
    speed_t speed;
  };
  static constexpr Rate kRates[] = {
      {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
      {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
      {38400, B38400}, {57600, B57600}, {115200, B115200},
  };
  speed_t best = B38400;
  for (const Rate& rate : kRates) {
    if (rate.baud <= baud) {
      best = rate.speed;
    }
  }
  return best;
}

// A terminal device (or pty) is set raw: bytes pass untouched.
void MakeRaw(int fd, std::uint32_t baud) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    return;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (baud != 0) {
    cfsetispeed(&settings, SpeedOf(baud));
    cfsetospeed(&settings, SpeedOf(baud));
  }
  tcsetattr(fd, TCSANOW, &settings);
}

// What is written gathers into a run that goes out in one write of as
// much as the kernel takes: one byte a write fills a socket after a few
// hundred. The line has room while its run does, as a chip's holding
// register; more than a run only comes from bytes sent past the flow
// control (an XOFF), of which a few are kept.
constexpr std::size_t kRunBytes = 4096;
constexpr std::size_t kMostHeld = kRunBytes + 64;

// How often the modem lines are asked for DCD: a carrier lost on a serial
// port is noticed within a clock tick, as the door's own checks run.
constexpr std::int64_t kModemCheckMs = 55;

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ConnectTcp(const std::string& where, std::string* why) {
  std::string host;
  std::string port;
  if (!SplitHostAndPort(where, &host, &port, why)) {
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
    *why = "cannot find " + where + ": " + gai_strerror(error);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      *why = "cannot connect to " + where + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

bool SplitHostAndPort(const std::string& where, std::string* host, std::string* port,
                      std::string* why) {
  const std::string named = "tcp:" + where;
  std::size_t colon = std::string::npos;
  if (!where.empty() && where.front() == '[') {
    const std::size_t close = where.find(']');
    if (close == std::string::npos) {
      *why = named + " has no ] to close the address";
      return false;
    }
    if (close + 1 < where.size() && where[close + 1] != ':') {
      *why = named + ": the port follows the ] after a colon, as in tcp:[::1]:2323";
      return false;
    }
    *host = where.substr(1, close - 1);
    colon = close + 1 < where.size() ? close + 1 : std::string::npos;
  } else {
    colon = where.rfind(':');
    *host = where.substr(0, colon);
    if (host->find(':') != std::string::npos) {
      *why = named + ": an IPv6 address goes in brackets, as in tcp:[::1]:2323";
      return false;
    }
  }
  *port = colon == std::string::npos ? std::string() : where.substr(colon + 1);
  if (host->empty() || port->empty() || port->find(':') != std::string::npos) {
    *why = named + " needs HOST:PORT";
    return false;
  }
  if (port->find_first_not_of("0123456789") == std::string::npos &&
      (port->size() > 5 || std::stoul(*port) == 0 || std::stoul(*port) > 65535)) {
    *why = named + ": the port is a number from 1 to 65535";
    return false;
  }
  return true;
}

InheritedDescriptors::InheritedDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return;
  }
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != own) {
      fds_.push_back(static_cast<int>(fd));
    }
  }
  closedir(dir);
}

bool InheritedDescriptors::Has(int fd) const {
  return std::find(fds_.begin(), fds_.end(), fd) != fds_.end();
}

std::unique_ptr<PosixSerialLine> PosixSerialLine::Open(const std::string& connection,
                                                       std::uint32_t baud, std::string* why,
                                                       TelnetUse telnet,
                                                       const InheritedDescriptors* inherited) {
  int in = -1;
  int out = -1;
  bool owned = false;
  if (LineUsesStdio(connection)) {
    in = STDIN_FILENO;
    out = STDOUT_FILENO;
  } else if (connection.rfind("fd:", 0) == 0) {
    char* end = nullptr;
    const long fd = std::strtol(connection.c_str() + 3, &end, 10);
    if (end == connection.c_str() + 3 || *end != '\0' || fd < 0 || fd > 65535 ||
        fcntl(static_cast<int>(fd), F_GETFD) < 0) {
      *why = connection + " is no open descriptor";
      return nullptr;
    }
    if (inherited != nullptr && !inherited->Has(static_cast<int>(fd))) {
      *why = connection + " was not handed to the door: no descriptor " + std::to_string(fd) +
             " was open when it started";
      return nullptr;
    }
    in = out = static_cast<int>(fd);
  } else if (connection.rfind("tcp:", 0) == 0) {
    in = out = ConnectTcp(connection.substr(4), why);
    owned = true;
    if (in < 0) {
      return nullptr;
    }
  } else {
    in = out = open(connection.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    owned = true;
    if (in < 0) {
      *why = "cannot open " + connection + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  const bool tty = isatty(in) == 1;
  FoundState found;
  found.in_flags = fcntl(in, F_GETFL);
  found.out_flags = out != in ? fcntl(out, F_GETFL) : -1;
  found.has_settings = tty && tcgetattr(in, &found.settings) == 0;
  if (tty) {
    MakeRaw(in, baud);
  }
  // Neither direction may stop the node: a caller who stops reading fills
  // the line, which then reports no room, and input is polled.
  if (found.in_flags >= 0) {
    fcntl(in, F_SETFL, found.in_flags | O_NONBLOCK);
  }
  if (found.out_flags >= 0) {
    fcntl(out, F_SETFL, found.out_flags | O_NONBLOCK);
  }
  std::unique_ptr<PosixSerialLine> line(new PosixSerialLine(in, out, owned, tty, baud, found));
  int lines = 0;
  line->has_modem_lines_ = tty && ioctl(in, TIOCMGET, &lines) == 0;
  if (telnet == TelnetUse::kAlways || (telnet == TelnetUse::kOnSockets && IsSocket(in))) {
    PosixSerialLine* raw = line.get();
    line->telnet_ =
        std::make_unique<TelnetCodec>([raw](std::string_view bytes) { raw->WriteRaw(bytes); });
    line->telnet_->Start();
  }
  return line;
}

PosixSerialLine::PosixSerialLine(int in_fd, int out_fd, bool owned, bool is_tty, std::uint32_t baud,
                                 const FoundState& found)
    : in_fd_(in_fd), out_fd_(out_fd), owned_(owned), is_tty_(is_tty), found_(found) {
  pacer_.SetRate(baud);
}

PosixSerialLine::~PosixSerialLine() {
  Flush();
  RestoreFoundState();
  if (owned_) {
    close(in_fd_);
  }
}

void PosixSerialLine::RestoreFoundState() {
  // A hung-up terminal refuses its settings; nobody uses it after that.
  if (found_.has_settings) {
    tcsetattr(in_fd_, TCSANOW, &found_.settings);
  }
  if (found_.in_flags >= 0) {
    fcntl(in_fd_, F_SETFL, found_.in_flags);
  }
  if (found_.out_flags >= 0) {
    fcntl(out_fd_, F_SETFL, found_.out_flags);
  }
}

void PosixSerialLine::Lost() {
  carrier_ = false;
  unsent_.clear();
}

void PosixSerialLine::Fill() {
  ReadUpTo(pacer_.Allowance(SteadyMilliseconds()));
}

void PosixSerialLine::ReadEnd() {
  ReadUpTo(1);
}

void PosixSerialLine::ReadUpTo(std::size_t n) {
  if (next_ < input_.size() || !carrier_ || n == 0) {
    return;
  }
  if (waits_report_ && !may_read_ && !end_seen_) {
    return;  // drained when last read, and no wait said more came
  }
  next_ = 0;
  input_.clear();
  char raw[512];
  const std::size_t asked = std::min(n, sizeof raw);
  const ssize_t got = read(in_fd_, raw, asked);
  // A read that finds fewer bytes than it asked for drained the line: the
  // next wait tells when more come.
  may_read_ = got == static_cast<ssize_t>(asked) || (got < 0 && errno == EINTR);
  if (got > 0) {
    const std::string_view bytes(raw, static_cast<std::size_t>(got));
    if (telnet_ != nullptr) {
      telnet_->Receive(bytes, &input_);
    } else {
      input_.assign(bytes);
    }
    pacer_.TookFromWire(bytes.size());
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    // End of file, a hang-up (EIO) or a reset connection: the caller is gone.
    Lost();
  }
}

int PosixSerialLine::MillisecondsUntilInput() {
  const std::int64_t now = SteadyMilliseconds();
  if (next_ < input_.size() && pacer_.MayPass(now)) {
    return 0;
  }
  return pacer_.MillisecondsUntilInput(now);
}

// Decoded bytes go on at the line's pace too: a read that decodes to more
// than it brought has the rest wait for the rate.
bool PosixSerialLine::CanReceive() {
  Fill();
  return next_ < input_.size() && pacer_.MayPass(SteadyMilliseconds());
}

std::uint8_t PosixSerialLine::Receive() {
  if (!CanReceive()) {
    return 0;
  }
  pacer_.Passed();
  return static_cast<std::uint8_t>(input_[next_++]);
}

bool PosixSerialLine::Carrier() {
  if (carrier_ && next_ >= input_.size()) {
    // A quiet line may have ended meanwhile: a hung-up or closed one reads
    // as ready with nothing (or an error) in it. The waits say so where
    // they watch the line; otherwise it is asked here.
    if (waits_report_) {
      if (end_seen_) {
        ReadEnd();
      }
    } else if (pollfd ready{in_fd_, POLLIN, 0}; poll(&ready, 1, 0) == 1) {
      if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
        ReadEnd();
      } else if ((ready.revents & POLLIN) != 0) {
        Fill();
      }
    }
  }
  if (carrier_ && !ModemCarrier()) {
    Lost();
  }
  return carrier_;
}

bool PosixSerialLine::ModemCarrier() {
  if (!has_modem_lines_) {
    return true;
  }
  const std::int64_t now = SteadyMilliseconds();
  if (now < next_modem_check_ms_) {
    return true;  // it was there when last asked, within the interval
  }
  next_modem_check_ms_ = now + kModemCheckMs;
  int lines = 0;
  return ioctl(in_fd_, TIOCMGET, &lines) != 0 || (lines & TIOCM_CD) != 0;
}

short PosixSerialLine::InputEvents(bool bytes) const {
  if (end_seen_ || !carrier_) {
    return 0;
  }
  // POLLRDHUP: a socket whose far end closed; a pty or pipe reports POLLHUP,
  // which poll gives whatever is asked.
  return static_cast<short>(POLLRDHUP | (bytes ? POLLIN : 0));
}

void PosixSerialLine::NoteReadiness(short seen) {
  if ((seen & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    may_read_ = true;
  }
  if ((seen & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    end_seen_ = true;
  }
}

void PosixSerialLine::SleepWatching(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (const short events = InputEvents(true); waits_report_ && events != 0) {
    pollfd ready{in_fd_, events, 0};
    if (poll(&ready, 1, milliseconds) == 1) {
      NoteReadiness(ready.revents);
    }
  }
  // Whatever ended the poll, the pause lasts its whole time.
  for (std::int64_t left; (left = (until - Clock::now()).count()) > 0;) {
    const auto nanoseconds = std::chrono::nanoseconds(Clock::duration(left)).count();
    struct timespec rest = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                            static_cast<long>(nanoseconds % 1'000'000'000)};
    nanosleep(&rest, nullptr);
  }
}

void PosixSerialLine::Write(std::uint8_t byte) {
  if (!carrier_) {
    return;
  }
  if (telnet_ != nullptr) {
    telnet_->Send(byte);  // through WriteRaw
  } else if (unsent_.size() < kRunBytes) {
    unsent_.push_back(static_cast<char>(byte));  // the run goes on gathering
  } else {
    const char ch = static_cast<char>(byte);
    WriteRaw(std::string_view(&ch, 1));
  }
}

void PosixSerialLine::WriteRaw(std::string_view bytes) {
  if (unsent_.size() + bytes.size() > kRunBytes) {
    Flush();  // a full run goes at once
  }
  // No room: the caller's program is not reading just now. That is no
  // lost carrier; the bytes wait, and the line reports no room meanwhile.
  if (carrier_ && unsent_.size() + bytes.size() <= kMostHeld) {
    unsent_.append(bytes);
  }
}

void PosixSerialLine::Flush() {
  unsent_.erase(0, PutOut(unsent_));
}

std::size_t PosixSerialLine::PutOut(std::string_view bytes) {
  std::size_t done = 0;
  while (carrier_ && done < bytes.size()) {
    const ssize_t sent = write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      sent_ += static_cast<std::uint64_t>(sent);
    } else if (sent < 0 && WouldBlock(errno)) {
      break;
    } else if (sent < 0 && errno != EINTR) {
      Lost();  // EPIPE, a reset socket, a hung-up terminal
    }
  }
  return done;
}

bool PosixSerialLine::ReadyToSend() {
  if (unsent_.size() >= kRunBytes) {
    Flush();
  }
  // A line without carrier takes everything, into nothing.
  return unsent_.size() < kRunBytes || !carrier_;
}

void PosixSerialLine::SetLineParameters(std::uint32_t baud, int parity, int data_bits,
                                        int stop_bits) {
  // Input is paced at the rate the chip is set to, whatever the line is.
  pacer_.SetRate(baud);
  if (!is_tty_) {
    return;  // a socket or pipe has no line format
  }
  const std::array<std::uint32_t, 4> format = {baud, static_cast<std::uint32_t>(parity),
                                               static_cast<std::uint32_t>(data_bits),
                                               static_cast<std::uint32_t>(stop_bits)};
  if (format == format_set_) {
    return;
  }
  termios settings{};
  if (tcgetattr(in_fd_, &settings) != 0) {
    return;
  }
  cfsetispeed(&settings, SpeedOf(baud));
  cfsetospeed(&settings, SpeedOf(baud));
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  settings.c_cflag |= data_bits == 5 ? CS5 : data_bits == 6 ? CS6 : data_bits == 7 ? CS7 : CS8;
  if (parity == 1 || parity == 2) {
    settings.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
  }
  if (stop_bits == 2) {
    settings.c_cflag |= CSTOPB;
  }
  if (tcsetattr(in_fd_, TCSANOW, &settings) == 0) {
    format_set_ = format;
  }
}

void PosixSerialLine::SetModemLines(bool dtr, bool rts) {
  if (!is_tty_) {
    return;
  }
  int lines = 0;
  if (!has_modem_lines_ || ioctl(in_fd_, TIOCMGET, &lines) != 0) {
    return;  // a pty has no modem lines
  }
  lines = dtr ? (lines | TIOCM_DTR) : (lines & ~TIOCM_DTR);
  lines = rts ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
  ioctl(in_fd_, TIOCMSET, &lines);
}

void PosixSerialLine::SendBreak() {
  if (is_tty_) {
    tcsendbreak(in_fd_, 0);
  }
}

}  // namespace nb
