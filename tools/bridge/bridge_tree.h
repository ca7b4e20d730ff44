// The tree side of natterby-bridge: the ring read and posted through the
// bridge's own TreeReader and TreePoster, the channel slots of the bridge
// file held for as long as the bridge runs, and the node and user files
// read for who is where and which names are taken.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/relay.h"
#include "bridge/relay_ports.h"
#include "bridge/tree_nodes.h"
#include "bridge/tree_poster.h"
#include "bridge/tree_reader.h"
#include "bridge/tree_users.h"
#include "shared/bridge_file.h"

namespace nb::bridge {

class BridgeTree : public TreeSide {
 public:
  // The ring and the bridge file must be open and outlive this.
  BridgeTree(Platform& platform, const Settings& settings, MessageFile& ring, BridgeFile& file,
             std::string tag, std::function<void(std::string_view)> log);

  // Claims the slot of every bridged channel. False, with the reason, when
  // another bridge holds one (a twin) or the file fails; what was claimed
  // is released again.
  bool Claim(const std::vector<RelayChannel>& channels, std::uint32_t pid, std::string* why);
  // Lets every slot go, its people with it.
  void Release();

  std::vector<LocalEvent> TakeLocal() override;
  void PostSay(int channel, const std::string& from, std::string_view text) override;
  void PostAction(int channel, const std::string& from, std::string_view action) override;
  void PostArrival(int channel, const std::string& who, bool arrived) override;
  bool PostWhisper(const std::string& to_handle, const std::string& from,
                   std::string_view text) override;
  void PostNotice(int channel, const std::string& from, std::string_view text) override;
  bool IsLocalName(const std::string& name) override;
  std::vector<std::string> LocalHandles(int channel) override;
  void SetPeople(int channel, const std::vector<RelayedPerson>& people) override;
  void SetLinkUp(int channel, bool up) override;

 private:
  bool Bridged(int channel) const;

  TreeNodes nodes_;
  TreeUsers users_;
  BridgeFile& file_;
  TreePoster poster_;
  TreeReader reader_;
  std::string tag_;
  std::function<void(std::string_view)> log_;
  std::vector<int> held_;                           // slots
  std::map<int, std::vector<std::string>> remote_;  // channel -> display names
};

}  // namespace nb::bridge
