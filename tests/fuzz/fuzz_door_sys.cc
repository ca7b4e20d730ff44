// DOOR.SYS and USERINFO.DAT as a BBS may leave them: the part before the
// first NUL is DOOR.SYS, the rest USERINFO.DAT.
#include "config/drop_file.h"
#include "fuzz_host.h"
#include "log/local_writer.h"
#include "platform/testing/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  FakePlatform host;
  LocalWriter local(host);
  const auto [door, info] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  host.files().SetFile("DOOR.SYS", door);
  host.files().SetFile("USERINFO.DAT", info);
  fuzz::IgnoringStops([&] {
    const DropFile drop = ReadDropFiles(host, local);
    for (int n = 1; n <= DropFile::kDoorLines; ++n) {
      if (drop.Line(n).size() > 255) {
        __builtin_trap();  // a line longer than the record can hold
      }
    }
  });
  return 0;
}
