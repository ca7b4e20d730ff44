// FindTarget over the node file: the part before the first NUL is what
// follows the command word, the rest overwrites the other nodes' records.
// The same text is looked for among those records' bytes as remote
// people's display names (FindNamedTarget).
#include <algorithm>
#include <string>
#include <vector>

#include "chat/find_target.h"
#include "fuzz_host.h"
#include "fuzz_nodes.h"
#include "shared/bridge_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  static fuzz::ChatNodes* chat = new fuzz::ChatNodes();
  static const std::string clean = chat->host().files().FileBytes(nb::test::kNodePath);
  chat->host().files().SetFile(nb::test::kNodePath, clean);
  chat->host().files().ClearAccesses();  // the fake keeps a record of each
  const auto [text, records] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  for (int n = 2; n <= 4; ++n) {
    const std::size_t at = static_cast<std::size_t>(n - 2) * kNodeRecordSize;
    if (at < records.size()) {
      chat->SetRawRecord(n, records.substr(at));
    }
  }
  fuzz::IgnoringStops([&] {
    const Target target = FindTarget(chat->me().files.nodes(), 4, text);
    // "NODE n" and "#n" name any node number a byte holds, active or not.
    if (target.node < 0 || target.node > 255) {
      __builtin_trap();
    }
  });
  std::vector<std::string> names;
  for (std::size_t at = 0; at < records.size(); at += kRemoteNameChars) {
    names.emplace_back(records.substr(at, kRemoteNameChars));
  }
  const Target named = FindNamedTarget(names, text);
  // A name found is one of them, and what is left is the text's own end.
  if (named.node != 0 || named.rest.size() > text.size() ||
      (!named.name.empty() && std::find(names.begin(), names.end(), named.name) == names.end())) {
    __builtin_trap();
  }
  return 0;
}
