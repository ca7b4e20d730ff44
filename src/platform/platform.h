// The host layer: the only way the program reaches files, the clock, the
// local console, the environment and idle waiting. PosixPlatform is the
// real one; tests use FakePlatform (fake_platform.h).
//
// File operations return a DOS error code (dos_error.h): 0 on success.
// Names may be DOS style ("C:\BBS\NATTERBY.CFG", mapped through NBDRIVE_x)
// or POSIX; an existing file is found whatever the letter case of its name,
// and a new file gets the name exactly as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bells.h"
#include "platform/screen.h"
#include "platform/serial_line.h"
#include "util/calendar.h"

namespace nb {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // ClockTicks(Now()): a host may keep the count from a steadier clock and
  // read the local time only now and then, since most readings are only
  // compared.
  virtual std::uint32_t Ticks() { return ClockTicks(Now()); }
  // MillisecondsUntilTicks (calendar.h) from now.
  virtual int MillisecondsUntilTicks(std::uint32_t due, int limit_ms) {
    return nb::MillisecondsUntilTicks(Now(), due, limit_ms);
  }
  // Sleeps; the fake advances its time instead.
  virtual void PauseMs(int milliseconds) = 0;
};

// Who may use a file the program creates; the host takes its umask off
// too. Nothing the program makes is writable by everybody.
enum class FileMode {
  kShared,   // rw-rw-r--: logs and the node, message and stream files
  kPrivate,  // rw-rw----: the user file and index, which hold callers' details
};

// What a name stands for. Only regular files are read as texts: a FIFO or
// a device would block or never end.
enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// A file opened for shared reading and writing: other processes may open it
// at the same time, and nothing is denied to them.
class RandomFile {
 public:
  virtual ~RandomFile() = default;
  // Reads exactly n bytes at offset; a short read (past the end) is 100.
  virtual int ReadAt(std::uint64_t offset, void* data, std::size_t n) = 0;
  virtual int WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  virtual int Size(std::uint64_t* size) = 0;
  // Blocking exclusive advisory lock on a byte range, held by this open
  // file (it dies with the process), and its release.
  virtual int Lock(std::uint64_t offset, std::uint64_t length) = 0;
  virtual int Unlock(std::uint64_t offset, std::uint64_t length) = 0;
  // The lock without waiting: dos::kLockViolation while another open file
  // holds part of the range.
  virtual int TryLock(std::uint64_t offset, std::uint64_t length) = 0;
  // Whether another open file holds a lock on part of the range; this
  // one's own locks do not count.
  virtual int LockedElsewhere(std::uint64_t offset, std::uint64_t length, bool* locked) = 0;
  // Who holds locks on this file: each range that another open file holds
  // and the process that has that open file, where the host can tell (the
  // lock of an open file names no process itself). Empty where it cannot.
  struct LockHolder {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0: to the end of the file and beyond
    long pid = 0;
  };
  virtual int LockHolders(std::vector<LockHolder>* holders) {
    holders->clear();
    return 0;
  }
};

// A text file opened for appending.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual int Append(std::string_view bytes) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True when a file or directory of that name exists (any letter case).
  // An empty name is not present.
  virtual bool IsPresent(const std::string& name) = 0;
  // What the name stands for (any letter case; links followed).
  virtual FileKind KindOf(const std::string& name) = 0;
  // True when the name is a regular file.
  bool IsRegularFile(const std::string& name) { return KindOf(name) == FileKind::kRegular; }
  // What IsPresent and HostPath tell of a name, from one look at the disk:
  // for the "Opening" and "CREATING" lines that go with a check.
  struct Presence {
    bool present = false;
    std::string host_path;
  };
  virtual Presence Look(const std::string& name) { return {IsPresent(name), HostPath(name)}; }
  // Opens an existing file for shared reading and writing, or with create
  // set makes it (empty, with the mode) when missing. The files opened for
  // writing (here and by OpenAppend) are never reached through a symbolic
  // link at their own name: one there is refused with 5 (IsLink tells).
  virtual int OpenShared(const std::string& name, bool create, std::unique_ptr<RandomFile>* file,
                         FileMode mode = FileMode::kShared) = 0;
  // Reads a whole text file as lines without their CR LF or LF ends.
  virtual int ReadLines(const std::string& name, std::vector<std::string>* lines) = 0;
  // Reads a whole file's bytes. Anything but a regular file is refused
  // with 5 without waiting on it.
  virtual int ReadAll(const std::string& name, std::string* bytes) = 0;
  // Opens a file for appending, creating it empty (kShared) when missing.
  virtual int OpenAppend(const std::string& name, std::unique_ptr<AppendFile>* file) = 0;

  // Creating a file whole: the contents go into a new file with a name of
  // its own beside `name` (same directory), which PublishTemporary then
  // puts in place, so that no other process ever sees it half written.
  virtual int CreateTemporary(const std::string& name, FileMode mode, std::string* temp_name,
                              std::unique_ptr<RandomFile>* file) = 0;
  // Renames the temporary to `name` unless a file of that name (any letter
  // case) exists already, which is answered with kFileExists. Except on
  // success the temporary is removed.
  virtual int PublishTemporary(const std::string& temp_name, const std::string& name) = 0;
  // Removes the temporaries of `name` that a creator which died left
  // behind (its process is gone and the file is a minute old), so that
  // they do not pile up. Nothing where the host cannot tell.
  virtual void RemoveAbandonedTemporaries(const std::string& name) { (void)name; }
  // Deletes a file.
  virtual int Remove(const std::string& name) = 0;
  // True when the name itself is a symbolic link (not followed).
  virtual bool IsLink(const std::string& name) {
    (void)name;
    return false;
  }
  // A count that stands while no name found missing can have appeared, so
  // that a caller may trust its own list of missing names until it moves.
  // Where the host cannot tell, it moves at every call.
  virtual std::uint64_t NamesVersion() { return ++names_calls_; }
  // The host path a name stands for (for messages and diagnostics).
  virtual std::string HostPath(const std::string& name) = 0;

 private:
  std::uint64_t names_calls_ = 0;
};

// The sysop's screen and keyboard.
class Console {
 public:
  virtual ~Console() = default;
  virtual Screen& screen() = 0;
  // Paints what changed on the screen to the console target.
  virtual void Refresh() = 0;
  // True when a key byte is ready.
  virtual bool KeyWaiting() = 0;
  // The next key byte; an extended key is 0 followed by its PC scan code.
  // Returns 0 when nothing is waiting.
  virtual std::uint8_t ReadKey() = 0;
  // The next key byte without taking it: 0 when nothing is waiting or an
  // extended key comes next.
  virtual std::uint8_t PeekKey() = 0;
  // True when nobody sees the screen (NBCONSOLE=none): what is written
  // before the logs are open then also goes to the diagnostic stream.
  virtual bool headless() const = 0;
  // Why a console asked for has no screen, with what would give it one;
  // empty when it has one or none was asked for.
  virtual std::string why_headless() const { return std::string(); }
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Clock& clock() = 0;
  virtual FileSystem& files() = 0;
  virtual Console& console() = 0;
  // Opens the console target (NBCONSOLE, or by default the terminal on
  // stdin unless the caller's line uses stdin). Until then the console is
  // headless: the screen lives in memory only.
  virtual void OpenConsole(bool caller_line_uses_stdio) = 0;
  // Offers the console's screen and keyboard to the sysop's spies on a
  // socket of that name (NBSPYGROUP names the group let in). Returns why
  // it cannot, or empty.
  virtual std::string OfferConsole(const std::string& name) {
    (void)name;
    return "this host has no spies";
  }
  // Takes the socket away again; the spies see the end.
  virtual void WithdrawConsole() {}
  // Spies that came, went or were refused, for the activity log.
  virtual std::vector<std::string> TakeConsoleNotes() { return {}; }
  // An environment variable's value; empty when unset.
  virtual std::string GetEnv(const std::string& name) = 0;
  // A number that tells this machine from the others that may share the
  // files (machine_id.h); 0 where the host knows none. A node's lock is
  // seen only on its own machine unless the file system shares locks.
  virtual std::uint64_t MachineId() { return 0; }
  // Adds a directory whose changes end WaitForEvent (shared files).
  virtual void WatchDirectory(const std::string& name) = 0;
  // Adds (or with false, removes) one file whose changes end WaitForEvent.
  virtual void WatchFile(const std::string& name, bool watch) {
    if (watch) {
      WatchDirectory(name);
    }
  }
  // A count that stands while no process has closed the named file after
  // opening it for writing, from the first call for it on: the kernel lets a
  // process's write lock on a file go only when the process unlocks it or
  // closes the file (its end closes every file). Where such closes cannot
  // be seen (no inotify, a network file system) it changes at every call.
  virtual std::uint64_t WriterClosesOf(const std::string& name) {
    (void)name;
    return ++closes_calls_;
  }
  // The bells (bells.h) in a directory, which is made when missing. Null,
  // with the reason, where there can be none: changes are then seen by
  // watching the shared files themselves.
  virtual std::unique_ptr<Bells> OpenBells(const std::string& directory, std::string* why) {
    (void)directory;
    *why = "this host has no bells";
    return nullptr;
  }
  // Readiness of a descriptor the program owns (a network link) ends
  // WaitForEvent too while watched; `room` also wakes when it takes output.
  // The owner stops watching before closing it.
  virtual void WatchDescriptor(int fd, bool watch, bool room = false) {
    (void)fd;
    (void)watch;
    (void)room;
  }
  // How WaitForEvent sees changes, and why, for the activity log: the
  // first time it is asked and whenever that changed since; else empty.
  virtual std::string WaitNote() { return {}; }
  // While held, the caller's keys do not end WaitForEvent: the line's
  // input stays in the kernel and the console's plain keys wait, until the
  // caller may post again. Set before each wait.
  virtual void HoldCallerInput(bool held) { (void)held; }
  // Paints the console, then sleeps until console input, a change in a
  // watched directory, or at most max_milliseconds. Returns early; callers
  // re-check everything.
  virtual void WaitForEvent(int max_milliseconds) = 0;
  // True once the BBS hung up or asked the program to stop (SIGHUP,
  // SIGTERM): the session then ends as if the carrier had dropped.
  virtual bool HangupRequested() { return false; }
  // What asked for the end, for the activity log ("SIGTERM"); empty while
  // nothing did.
  virtual std::string HangupCause() { return {}; }
  // Hands memory that the start-up freed back to the host: with a process
  // per caller, what one keeps it pays for many times over.
  virtual void ReleaseFreeMemory() {}
  // Writes a diagnostic to the host's error stream (headless start-up).
  virtual void DiagnosticLine(std::string_view text) = 0;
  // The caller's connection that NBLINE names, at the DOOR.SYS rate; its
  // input ends WaitForEvent too. Nullptr, with the reason, when it cannot
  // be made.
  virtual std::unique_ptr<SerialLine> OpenSerialLine(const std::string& connection,
                                                     std::uint32_t baud, std::string* why) {
    (void)connection;
    (void)baud;
    *why = "this host has no serial lines";
    return nullptr;
  }

 private:
  std::uint64_t closes_calls_ = 0;
};

}  // namespace nb
