// An action file and a line typed after a verb: the part before the first
// NUL is the file, the rest the line. Every view is expanded, with the
// other nodes' records as they stand.
#include "fuzz_host.h"
#include "fuzz_nodes.h"
#include "platform/text_lines.h"
#include "present/action_expansion.h"
#include "present/action_list.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  static fuzz::ChatNodes* chat = new fuzz::ChatNodes();  // built once: only the input varies
  chat->host().files().ClearAccesses();                  // the fake keeps a record of each
  const auto [file, typed] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  const std::vector<std::string> lines = SplitTextLines(file);
  for (const std::string& line : lines) {
    ParseActionLine(line);
  }
  ActionSets sets;
  sets.AddLines(0, lines);
  ActionExpansion expansion(sets, chat->me().files.nodes(), chat->prompts());
  const std::string line(typed);
  fuzz::IgnoringStops([&] {
    for (ActionView view : {ActionView::kActor, ActionView::kTarget, ActionView::kOnlookers}) {
      const std::string sentence =
          expansion.ExpandAction(WordAt(line, 1), TrimRight(WordsFrom(line, 2)), 0, view);
      if (sentence.size() > 255) {
        __builtin_trap();
      }
    }
  });
  return 0;
}
