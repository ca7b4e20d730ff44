// The text source of the prompt file and its translation both ways, shared
// by natterby-sysop ("prompts compile" / "prompts decompile") and the build
// of the shipped NTRBPRO.DAT.
//
// Source format, one line at a time (CR LF or LF ends):
//   - a line beginning with "#" is a comment; a blank line is ignored;
//   - a prompt line is the prompt number in decimal, one blank, then the
//     text to the end of the line ("17" alone is an empty prompt);
//   - blanks at the end of a line are dropped, so a text that ends in a
//     blank writes it as \x20;
//   - "\\" is a backslash and "\xHH" the byte of two hex digits; any other
//     backslash, and any byte outside printable ASCII, is an error (write
//     CP437 characters and control codes such as the bell as \xHH);
//   - a text holds at most 128 bytes after the escapes;
//   - each number appears once; numbers not listed are empty records, and
//     at least 200 records are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb {

struct PromptSourceError {
  int line = 0;  // 1-based line of the source; 0 for the file as a whole
  std::string message;
};

// Compiles a source into the bytes of a prompt file. On a bad line returns
// false with the line's number and what is wrong in `error`.
bool CompilePromptSource(std::string_view source, std::string* prompt_file,
                         PromptSourceError* error);

// Turns a prompt file back into a source that compiles to the same bytes.
// Fails (false, `error` set) when the size is not a whole number of
// records. Bytes after a record's text and length bytes above 128 cannot
// be written in a source: each such record adds a warning, and compiling
// the source then gives the file with those bytes cleared.
bool DecompilePromptFile(std::string_view prompt_file, std::string* source,
                         std::vector<std::string>* warnings, PromptSourceError* error);

}  // namespace nb
