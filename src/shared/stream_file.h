// The stream file NTRBSTRM.DTA: one keystroke ring per node, written by
// that node while its caller is in a private chat or split screen, and
// read by every node that shows the caller's window, each with a read
// position of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nb {

class LocalWriter;
class Logs;
class ShutdownChain;
struct Settings;

// Position arithmetic of one ring of `length` - 3 positions.
struct StreamRing {
  std::int32_t length;  // STRMLEN

  std::uint16_t positions() const { return static_cast<std::uint16_t>(length - 3); }
  // p + 1, or 1 after the last position.
  std::uint16_t Successor(std::uint16_t position) const;
  // False when read_pos is the position before write_pos.
  bool HasData(std::uint16_t write_pos, std::uint16_t read_pos) const;
};

class StreamFile {
 public:
  StreamFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings);

  // True when NODEREC x STRMLEN fits the file's 16-bit positions and each
  // ring has room for a new file's writePos. Otherwise shows why on the
  // local screen and in the error log.
  bool CheckSettings();

  // Start-up: settings the file cannot hold end the program normally.
  // Then registers the shutdown handler (which closes the file) and opens
  // or creates the file (wrong size: five reports, then stop 255).
  void Open(ShutdownChain& chain);

  // Appends the byte to node n's ring; nothing for n outside 1..NODEREC or
  // while the file is not open.
  void StreamPut(int n, std::uint8_t byte);
  // True when node n's ring holds a byte this node has not read.
  bool StreamHasData(int n);
  // The next unread byte of node n's ring; 0 when there is none.
  std::uint8_t StreamGet(int n);
  // Skips everything node n has written so far.
  void StreamCatchUp(int n);

  std::uint16_t read_pos(int n) const { return InRange(n) ? read_pos_[n] : 0; }
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  void Close() { file_.reset(); }

 private:
  // The read positions exist once the file is open.
  bool InRange(int n) const { return n >= 1 && static_cast<std::size_t>(n) < read_pos_.size(); }
  std::uint64_t SlotStart(int n) const;
  std::uint16_t ReadWritePos(int n);

  Platform& platform_;
  LocalWriter& local_;
  Logs& logs_;
  int node_count_;
  StreamRing ring_;
  std::string path_;
  std::unique_ptr<RandomFile> file_;
  std::vector<std::uint16_t> read_pos_;  // index 1..NODEREC
};

}  // namespace nb
