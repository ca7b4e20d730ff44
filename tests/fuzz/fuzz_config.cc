// NATTERBY.CFG as read at start-up, whatever bytes it holds. Every room
// the settings describe is asked about, as the lists and JOIN would.
#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "fuzz_host.h"
#include "log/local_writer.h"
#include "platform/testing/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  FakePlatform host;
  host.SetEnv("NBDRIVE_C", "/c");
  LocalWriter local(host);
  DropFile drop;
  drop.lines[door_sys::kSecurity] = size > 0 ? std::to_string(data[0]) : "10";
  drop.lines[door_sys::kGeneralDirectory] = "/bbs/";
  host.files().SetFile("/bbs/NATTERBY.CFG", fuzz::AsText(data, size));
  fuzz::IgnoringStops([&] {
    const Settings settings = ReadConfiguration(host, local, drop);
    RoomCaller caller;
    for (int channel = 0; channel <= 256; ++channel) {
      RoomAccessAllowed(settings, caller, channel);
    }
  });
  return 0;
}
