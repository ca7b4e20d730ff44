#include "tools/spy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/curses_painter.h"
#include "platform/console/key_decoder.h"
#include "platform/console/posix_console.h"
#include "platform/console/spy_frame.h"
#include "platform/screen.h"

namespace nb::sysop {
namespace {

constexpr unsigned char kRepaintKey = 0x0C;  // Ctrl-L
// How often the list of nodes is read again.
constexpr int kListRefreshMs = 1000;

// DATAPATH always ends in its separator, as the configuration reads it.
std::string SocketPath(const NodeTree& tree, int n) {
  return HostFiles().HostPath(tree.data_path + SpySocketName(n));
}

bool HaveTerminal(std::string* message) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    *message = "spy needs a terminal on standard input and output";
    return false;
  }
  return true;
}

// The node's record says whether anybody is there to watch. A node file
// this user may not read leaves it to the socket to say.
bool NodeIsLive(const NodeTree& tree, int n, std::string* message) {
  std::vector<NodeStatus> nodes;
  if (!ReadNodeStatus(tree, &nodes, message)) {
    return true;
  }
  const NodeStatus& status = nodes[static_cast<std::size_t>(n - 1)];
  if (status.holder == Holder::kGhost) {
    *message = "node " + std::to_string(n) + "'s door died (natterby-sysop clear " +
               std::to_string(n) + " blanks it)";
    return false;
  }
  // One that cannot be judged may run: its socket tells.
  if (status.holder == Holder::kNobody) {
    *message = "node " + std::to_string(n) + " is not in use";
    return false;
  }
  return true;
}

int Connect(const std::string& path, int n, std::string* message) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, as the closing zero byte needs a place; the copy below takes it
  // along with the + 1.
  if (path.size() >= sizeof address.sun_path) {
    *message = path + " is too long a name for a socket";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Sequenced packets keep message borders, so one recv in Watch gives one frame and one send
  // carries one packet of keys.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *message = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  // Saved before close, which may itself change errno.
  const int error = errno;
  close(fd);
  const std::string node = "node " + std::to_string(n);
  if (error == EACCES || error == EPERM) {
    *message = "permission denied at " + path +
               ": only the door's user and members of the sysop's group (NBSPYGROUP) may spy";
  } else if (error == ENOENT) {
    *message = node + " offers no console at " + path + " (its door is older, or could not " +
               "make the socket: see its activity log)";
  } else if (error == ECONNREFUSED) {
    *message = node + "'s door left " + path + " behind and is gone";
  } else {
    *message = "cannot connect to " + path + ": " + std::strerror(error);
  }
  return -1;
}

bool RowIsBlank(const Screen& screen, int row) {
  for (int column = 1; column <= Screen::kColumns; ++column) {
    if (!(screen.At(column, row) == Screen::Cell{})) {
      return false;
    }
  }
  return true;
}

// What a terminal of `rows` shows of the node's screen: all of it on 25
// rows; on 24, the rows from the second when the last is in use (the
// status lines and the chat's newest rows stay in sight), else the first
// 24 (the node itself shows 24). The bells ring on as the node's do.
// The view is made again only when the node's screen or the rows changed.
struct View {
  Screen screen;
  std::uint64_t made_from = 0;  // the node screen's version, plus one
  int rows = 0;
};
const Screen& ShownPart(const Screen& node, int rows, View* made) {
  if (rows >= Screen::kRows) {
    return node;
  }
  Screen* view = &made->screen;
  if (made->made_from == node.version() + 1 && made->rows == rows &&
      view->bells() == node.bells()) {
    return *view;
  }
  made->made_from = node.version() + 1;
  made->rows = rows;
  const int skip = RowIsBlank(node, Screen::kRows) ? 0 : Screen::kRows - rows;
  view->SetRows(rows);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      view->SetCell(column, row, node.At(column, row + skip));
    }
  }
  view->MoveTo(node.cursor_column(), node.cursor_row() - skip);
  while (view->bells() < node.bells()) {
    view->Put(7);
  }
  return *view;
}

// Sends what the decoder made of the keys, as one packet.
bool SendKeys(int fd, KeyDecoder& decoder) {
  std::vector<std::uint8_t> packet;
  // Room for two bytes is asked for each time, because a key that starts with 0 brings a second
  // byte and the pair must not be split between packets.
  while (decoder.KeyReady() && packet.size() + 2 <= kSpyKeyPacketBytes) {
    const std::uint8_t key = decoder.TakeKey();
    packet.push_back(key);
    if (key == 0 && decoder.KeyReady()) {
      packet.push_back(decoder.TakeKey());
    }
  }
  // Nothing to send counts as success. MSG_NOSIGNAL turns a vanished door into an error here;
  // without it SIGPIPE would by default end the program.
  return packet.empty() || send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0;
}

// Every packet waiting: a spy that fell behind draws only the newest
// state. A packet that is neither a frame nor changes of this version is
// not drawn. How many were read; *ended once the node has gone.
int TakePackets(int fd, std::vector<std::uint8_t>& packet, Screen* copy, int* bells, bool* framed,
                bool* ended) {
  int taken = 0;
  for (;;) {
    const ssize_t got = recv(fd, packet.data(), packet.size(), MSG_DONTWAIT);
    if (got <= 0) {
      *ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      return taken;
    }
    ++taken;
    if (ApplySpyFrame(std::span(packet.data(), static_cast<std::size_t>(got)), copy, bells)) {
      *framed = true;
    }
  }
}

// The node's packets are looked for on a tick, not woken for: a wake-up on
// another processor at each change costs the node more than the packet
// itself. Only the node's end wakes the spy. The tick is short while
// packets come or keys go, and grows while the node is quiet.
class LookTick {
 public:
  static constexpr int kShortestMs = 30;
  static constexpr int kLongestMs = 240;
  int MillisecondsLeft(std::int64_t now) const {
    return static_cast<int>(std::max<std::int64_t>(0, due_ - now));
  }
  bool Due(std::int64_t now) const { return now >= due_; }
  // After a look that found `packets`.
  void Looked(std::int64_t now, int packets) {
    period_ = packets > 0 ? kShortestMs : std::min(2 * period_, kLongestMs);
    due_ = now + period_;
  }
  // Keys went: their echo is looked for soon.
  void Hurry(std::int64_t now) {
    period_ = kShortestMs;
    due_ = std::min(due_, now + period_);
  }

 private:
  int period_ = kShortestMs;
  std::int64_t due_ = 0;
};

// The watching itself: the screen in, keys out, until one side ends.
bool Watch(int fd, int n, std::string* message) {
  std::string problem;
  std::unique_ptr<CursesPainter> painter = CursesPainter::Start(STDOUT_FILENO, &problem);
  if (painter == nullptr) {
    *message = "cannot draw on this terminal: " + problem;
    return false;
  }
  Screen copy;
  View view;
  KeyDecoder decoder;
  int bells = -1;
  bool framed = false;
  std::vector<std::uint8_t> frame(kSpyFrameBytes + 1);
  // A door that knows change packets sends them from here on; an older
  // one drops the packet as an extended key cut short. One that turned the
  // spy away has closed already, which the first read tells.
  (void)send(fd, kSpyTakesChanges.data(), kSpyTakesChanges.size(), MSG_NOSIGNAL);
  LookTick tick;
  for (;;) {
    // POLLRDHUP alone: the node's packets do not end the wait, its end does.
    struct pollfd ready[2] = {{fd, POLLRDHUP, 0}, {STDIN_FILENO, POLLIN, 0}};
    int timeout = tick.MillisecondsLeft(MonotonicMilliseconds());
    if (decoder.sequence_pending()) {
      timeout = std::min(timeout, static_cast<int>(std::max<std::int64_t>(
                                      0, decoder.deadline_ms() - MonotonicMilliseconds())));
    }
    if (poll(ready, 2, timeout) < 0 && errno != EINTR) {
      *message = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    // A resized terminal is drawn again even while the node is quiet.
    painter->Paint(ShownPart(copy, painter->ShownRows(), &view));
    if (ready[0].revents != 0 || tick.Due(MonotonicMilliseconds())) {
      bool ended = false;
      const int got = TakePackets(fd, frame, &copy, &bells, &framed, &ended);
      if (ended && got == 0) {
        painter.reset();
        *message = framed ? "node " + std::to_string(n) + "'s session has ended"
                          : "node " + std::to_string(n) +
                                " refused the spy: only members of the sysop's group may watch";
        return framed;
      }
      tick.Looked(MonotonicMilliseconds(), got);
      painter->Paint(ShownPart(copy, painter->ShownRows(), &view));
    }
    if (ready[1].revents != 0) {
      std::uint8_t bytes[256];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got <= 0) {
        painter.reset();
        *message = "detached from node " + std::to_string(n) + " (the terminal went away)";
        return true;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == kDetachKey && !decoder.sequence_pending()) {
          painter.reset();
          *message = "detached from node " + std::to_string(n) + "; it goes on as it was";
          return true;
        }
        if (bytes[i] == kRepaintKey && !decoder.sequence_pending()) {
          painter->RequestRepaint();
          painter->Paint(ShownPart(copy, painter->ShownRows(), &view));
          continue;
        }
        decoder.Feed(bytes[i], MonotonicMilliseconds());
      }
    }
    decoder.Expire(MonotonicMilliseconds());
    if (decoder.KeyReady()) {
      tick.Hurry(MonotonicMilliseconds());
    }
    if (!SendKeys(fd, decoder)) {
      painter.reset();
      *message = "node " + std::to_string(n) + "'s session has ended";
      return true;
    }
  }
}

// Keys typed at the list, without echo from the terminal: it is drawn again
// every second, with what was typed so far.
class RawKeys {
 public:
  ~RawKeys() { Restore(); }
  void Arm() {
    // Arming twice must not save the raw settings over the real ones. If the change fails, armed_
    // stays false and Restore leaves the terminal alone.
    if (!armed_ && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      struct termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      // A read returns as soon as one byte is there, without waiting for Enter.
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      armed_ = tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0;
    }
  }
  void Restore() {
    if (armed_) {
      (void)tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
      armed_ = false;
    }
  }

 private:
  struct termios saved_ = {};
  bool armed_ = false;
};

void DrawList(const NodeTree& tree, const std::string& typed, const std::string& note) {
  std::vector<NodeStatus> nodes;
  std::string error;
  // Moves the cursor home and clears the screen. The whole picture is built in one string and
  // written by one call.
  std::string text = "\x1b[H\x1b[2J";
  if (ReadNodeStatus(tree, &nodes, &error)) {
    for (const char c : WhoText(tree, nodes)) {
      text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
  } else {
    // An unreadable node file is shown in place of the table, and the list tries again at its next
    // refresh.
    text += error + "\r\n";
  }
  text += "\r\n" + (note.empty() ? std::string() : note + "\r\n") +
          "Node to watch (Enter), or q to leave: " + typed;
  (void)!write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

bool SpyOnNode(const NodeTree& tree, int n, std::string* message) {
  if (n < 1 || n > tree.settings.nodeRecords) {
    *message = "node " + std::to_string(n) + " is not in the node file (NODEREC " +
               std::to_string(tree.settings.nodeRecords) + ")";
    return false;
  }
  // The terminal is checked first, so without one neither the node file nor the socket is touched.
  if (!HaveTerminal(message) || !NodeIsLive(tree, n, message)) {
    return false;
  }
  const int fd = Connect(SocketPath(tree, n), n, message);
  if (fd < 0) {
    return false;
  }
  const bool watched = Watch(fd, n, message);
  close(fd);
  return watched;
}

bool ChooseAndSpy(const NodeTree& tree, std::string* message) {
  if (!HaveTerminal(message)) {
    return false;
  }
  std::vector<NodeStatus> nodes;
  if (!ReadNodeStatus(tree, &nodes, message)) {
    return false;
  }
  RawKeys keys;
  keys.Arm();
  std::string typed;
  std::string note;
  for (;;) {
    DrawList(tree, typed, note);
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, kListRefreshMs) <= 0) {
      continue;
    }
    char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1 || key == 'q' || key == 'Q' || key == 4) {
      keys.Restore();
      (void)!write(STDOUT_FILENO, "\r\n", 2);
      *message = "no node watched";
      return true;
    }
    if (key >= '0' && key <= '9' && typed.size() < 3) {
      typed += key;
    } else if ((key == 127 || key == 8) && !typed.empty()) {
      typed.pop_back();
    } else if ((key == '\r' || key == '\n') && !typed.empty()) {
      const int n = std::atoi(typed.c_str());
      typed.clear();
      keys.Restore();
      // The prompt's line ends here, as an echoed Enter would end it: what
      // the watching ends with is told below it.
      (void)!write(STDOUT_FILENO, "\r\n", 2);
      if (SpyOnNode(tree, n, message)) {
        return true;
      }
      note = *message;
      keys.Arm();
    }
  }
}

}  // namespace nb::sysop
