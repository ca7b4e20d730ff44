// The bridge file NTRBIRC.DTA (bridge_format.h): the IRC bridges of the
// tree write it, the doors and the sysop's tool read it.
//
// A bridge claims the slot of each channel it bridges: it takes the lock on
// the slot's record without waiting (a bridge that cannot is a twin and is
// refused), writes the slot, and lists the channel's remote people under
// it. The host drops the lock when the process dies in any way, so readers
// count a slot, and its people, only while its lock is held elsewhere, as a
// node's record is judged: a bridge killed with SIGKILL lists nobody.
//
// Readers never write the file and never create it. Everything they return
// is cleaned for showing and cut to its field: nothing in the file can
// reach a caller's screen but as listed text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shared/bridge_format.h"

namespace nb {

struct Settings;

// A slot of a running bridge, as a reader sees it.
struct LiveBridge {
  int slot = 0;
  BridgeSlot record;
  // The process holding the slot's lock, where the host tells (else the
  // pid the bridge wrote).
  long pid = 0;
};

class BridgeFile {
 public:
  BridgeFile(Platform& platform, const Settings& settings);
  // The same over a file system and clock of their own (the sysop's tool,
  // which runs no platform); `machine` as Platform::MachineId gives it.
  BridgeFile(FileSystem& files, Clock& clock, std::uint64_t machine, const Settings& settings);
  ~BridgeFile();
  BridgeFile(const BridgeFile&) = delete;
  BridgeFile& operator=(const BridgeFile&) = delete;

  // For the bridge.
  enum class Claim {
    kHeld,    // the slot is this bridge's until ReleaseSlot or the end
    kTwin,    // another bridge holds it: this one must not run
    kFailed,  // the file could not be made, opened or locked (code, why)
  };
  struct ClaimResult {
    Claim claim = Claim::kFailed;
    int code = 0;
    // kTwin: the holder's process where the host tells, else 0.
    long holder = 0;
    std::string why;  // for the bridge's log
  };
  // Claims the slot of slot.channel (SlotOfChannel; another channel fails),
  // creating the file when missing. A held slot is written from `slot`
  // (machine from the platform, link down, nobody relayed) and its people
  // left from an earlier run are cleared.
  ClaimResult ClaimSlot(const BridgeSlot& slot);
  // Writes the held slot's link byte; 0 or the host's code. Nothing (5)
  // for a slot not held.
  int SetLinkUp(int slot, bool up);
  // Replaces the held slot's people with these (display names and reaches
  // cut to their fields), and its relayed count. While the records of all
  // slots are full, the rest are not listed: *listed says how many were.
  // dos::kLockViolation while another bridge writes its people (try again).
  int ReplacePeople(int slot, std::span<const RemotePerson> people, std::size_t* listed);
  // Clears the held slot's people and the slot, and lets its lock go.
  int ReleaseSlot(int slot);
  bool holds(int slot) const;

  // For readers.
  // The remote people of a bridged channel whose bridge is live; empty for
  // a channel no live bridge holds, and when the file is missing or not a
  // file of bridge records.
  std::vector<RemotePerson> LivePeople(int channel);
  // The live person of the channel whose display name equals the name,
  // ignoring the letter case of a..z.
  std::optional<RemotePerson> FindLivePerson(int channel, std::string_view name);
  // Whether any live bridge lists a person of that display name (letter
  // case of a..z ignored), in any channel.
  bool AnyLiveNamed(std::string_view name);
  // Every slot whose bridge runs.
  std::vector<LiveBridge> LiveBridges();

  const std::string& path() const { return path_; }

 private:
  int OpenForBridge(std::string* why);
  int CreateFile();
  bool OpenForReading();
  std::vector<std::uint8_t> ReadRecords();
  bool SlotLive(int slot, const BridgeSlot& record);
  std::vector<bool> LiveSlots(const std::vector<std::uint8_t>& bytes);
  std::vector<RemotePerson> PeopleOf(const std::vector<std::uint8_t>& bytes,
                                     const std::vector<bool>& live);
  int ClearPeopleOf(int slot);
  int WritePeople(int slot, std::span<const RemotePerson> people, std::size_t* listed);

  FileSystem& files_;
  Clock& clock_;
  const bool locks_shared_;
  const std::uint64_t machine_;
  const std::string path_;
  std::unique_ptr<RandomFile> file_;
  std::array<bool, kBridgeSlots> held_{};
  std::array<BridgeSlot, kBridgeSlots> own_{};
};

}  // namespace nb
