// natterby-sysop's prompt compiler: any source either compiles or names a
// bad line, and a compiled file decompiles into a source that compiles to
// the same bytes. Any bytes given as a prompt file decompile or are refused.
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "present/prompt_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  const std::string_view input = fuzz::AsText(data, size);
  std::string compiled;
  PromptSourceError error;
  if (CompilePromptSource(input, &compiled, &error)) {
    std::string source;
    std::vector<std::string> warnings;
    if (!DecompilePromptFile(compiled, &source, &warnings, &error)) {
      __builtin_trap();  // a file the compiler made is always whole records
    }
    std::string again;
    if (!CompilePromptSource(source, &again, &error) || (warnings.empty() && again != compiled)) {
      __builtin_trap();
    }
  }
  std::string source;
  std::vector<std::string> warnings;
  if (DecompilePromptFile(input, &source, &warnings, &error)) {
    std::string again;
    if (!CompilePromptSource(source, &again, &error)) {
      __builtin_trap();  // a decompiled source always compiles
    }
  }
  return 0;
}
