// Text with colour and position codes as prompts, display files and other
// nodes' lines bring it to SendText, with a substitution, to an ANSI
// caller and to a plain one.
#include "config/drop_file.h"
#include "fuzz_host.h"
#include "log/local_writer.h"
#include "platform/testing/fake_platform.h"
#include "term/terminal.h"
#include "term/terminal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  static FakePlatform* host = new FakePlatform();
  static LocalWriter* local = new LocalWriter(*host);
  const auto [text, substitution] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  for (bool ansi : {true, false}) {
    DropFile drop;
    drop.ansiCaller = ansi;
    Terminal terminal(*host, *local, drop);
    test::CallerSide caller;
    terminal.AttachLine(&caller);
    fuzz::IgnoringStops([&] {
      terminal.SendText(text, substitution, LineEnd::kNone);
      terminal.SendText(text, substitution, LineEnd::kEnd);
    });
  }
  return 0;
}
