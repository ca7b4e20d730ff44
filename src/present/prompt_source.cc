#include "present/prompt_source.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>

#include "present/prompt_format.h"

namespace nb {
namespace {

// Prompt numbers are 16-bit: GetPrompt takes no larger number.
constexpr long kLargestPromptNumber = 65535;

// Capital digits are what ByteName writes; HexValue reads both cases, so hand-written escapes may
// use either.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for anything but a hex digit; callers test for that before they use the value.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return -1;
}

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The blank, 0x20, counts as printable; a tab and 0x7F do not.
bool IsPrintable(unsigned char ch) {
  return ch >= 0x20 && ch <= 0x7E;
}

// The parameter is unsigned so that the shift gives an index from 0 to 15 for bytes above 0x7F
// too: 0xC3 gives 12 and 3, written \xC3.
std::string ByteName(unsigned char ch) {
  return std::string("\\x") + kHexDigits[ch >> 4] + kHexDigits[ch & 0x0F];
}

// Splits at LF, dropping one CR before each LF. A final line end does not
// start another line.
std::vector<std::string_view> SplitLines(std::string_view source) {
  // The views point into `source`, which must outlive them. Empty lines are kept, so that index +
  // 1 is the line number an editor shows.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos)
      end = source.size();
    std::string_view line = source.substr(start, end - start);
    // This also takes a CR from the end of a last line that has no LF.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Only blanks go; a line holding just a tab is not empty afterwards and is refused by the parser.
std::string_view DropTrailingBlanks(std::string_view line) {
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  return line;
}

struct ParsedLine {
  long number = 0;
  std::string text;
};

// Parses "<number> <text>" with the escapes; false with a message.
bool ParsePromptLine(std::string_view line, ParsedLine* parsed, std::string* message) {
  std::size_t i = 0;
  while (i < line.size() && IsDigit(line[i]))
    ++i;
  if (i == 0) {
    *message = "expected a prompt number at the start of the line";
    return false;
  }
  long number = 0;
  for (std::size_t k = 0; k < i; ++k) {
    // The limit is tested after every digit, so the value never passes 655359 and a very long run
    // of digits cannot overflow.
    number = number * 10 + (line[k] - '0');
    if (number > kLargestPromptNumber) {
      *message = "prompt number " + std::string(line.substr(0, i)) + " is above 65535";
      return false;
    }
  }
  // A line that ends right after its number passes: it is an empty prompt.
  if (i < line.size() && line[i] != ' ') {
    *message = "expected one blank after the prompt number " + std::to_string(number);
    return false;
  }
  std::string text;
  // Starting at i + 1 skips just the one separating blank, so "4  x" gives " x". Columns in the
  // messages are k + 1, counted from the start of the line with the number included.
  for (std::size_t k = i + 1; k < line.size(); ++k) {
    const auto ch = static_cast<unsigned char>(line[k]);
    if (ch == '\\') {
      if (k + 1 < line.size() && line[k + 1] == '\\') {
        text.push_back('\\');
        k += 1;
      } else if (k + 3 < line.size() && line[k + 1] == 'x' && HexValue(line[k + 2]) >= 0 &&
                 HexValue(line[k + 3]) >= 0) {
        // For \x3E this is 3 * 16 + 14 = 62, the character ">". Moving k by 3 here and by 1 in the
        // loop passes the four characters of the escape.
        text.push_back(static_cast<char>(HexValue(line[k + 2]) * 16 + HexValue(line[k + 3])));
        k += 3;
      } else {
        *message = "bad escape in column " + std::to_string(k + 1) +
                   ": only \\\\ and \\xHH (two hex digits) are known";
        return false;
      }
    } else if (!IsPrintable(ch)) {
      *message = "byte " + ByteName(ch) + " in column " + std::to_string(k + 1) +
                 " is not printable ASCII; write it as " + ByteName(ch);
      return false;
    } else {
      text.push_back(static_cast<char>(ch));
    }
  }
  // Counted after the escapes, so \x20 is one byte. EncodePromptRecord would cut a longer text
  // without a word, which is why it is refused here.
  if (text.size() > kPromptTextSize) {
    *message = "prompt " + std::to_string(number) + " is " + std::to_string(text.size()) +
               " bytes long; a prompt holds at most 128";
    return false;
  }
  parsed->number = number;
  parsed->text = std::move(text);
  return true;
}

// The source form of a text: printable ASCII as it is, a backslash doubled,
// other bytes and the blanks at its end as \xHH.
std::string EscapeText(std::string_view text) {
  // Ends as the index just past the last character that is not a blank. Blanks from there on are
  // escaped, since the compiler drops plain ones at a line's end: "a  " becomes "a\x20\x20".
  std::size_t keep_blanks = text.size();
  while (keep_blanks > 0 && text[keep_blanks - 1] == ' ')
    --keep_blanks;
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto ch = static_cast<unsigned char>(text[k]);
    // Tested first because a backslash is itself printable and would otherwise be copied single,
    // to be read back as the start of an escape.
    if (ch == '\\') {
      out += "\\\\";
    } else if (!IsPrintable(ch) || k >= keep_blanks) {
      out += ByteName(ch);
    } else {
      out.push_back(static_cast<char>(ch));
    }
  }
  return out;
}

}  // namespace

bool CompilePromptSource(std::string_view source, std::string* prompt_file,
                         PromptSourceError* error) {
  // Keyed by value, so "5" and "05" are the same prompt; the ordering puts the highest number
  // last, where the record count is taken from.
  std::map<long, std::string> texts;
  std::map<long, int> defined_at;
  const std::vector<std::string_view> lines = SplitLines(source);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int line_number = static_cast<int>(index + 1);
    const std::string_view line = DropTrailingBlanks(lines[index]);
    // "#" starts a comment in the first column only. Testing for an empty line first means front()
    // is never called on one.
    if (line.empty() || lines[index].front() == '#')
      continue;
    ParsedLine parsed;
    std::string message;
    if (!ParsePromptLine(line, &parsed, &message)) {
      *error = PromptSourceError{line_number, message};
      return false;
    }
    if (auto earlier = defined_at.find(parsed.number); earlier != defined_at.end()) {
      *error = PromptSourceError{line_number, "prompt " + std::to_string(parsed.number) +
                                                  " is already given on line " +
                                                  std::to_string(earlier->second)};
      return false;
    }
    defined_at[parsed.number] = line_number;
    texts[parsed.number] = std::move(parsed.text);
  }
  // The count is the highest number plus one, but at least 200: a source with prompt 250 gives 251
  // records, one with nothing above 199 gives 200.
  long records = kPromptRecordsNeeded;
  if (!texts.empty())
    records = std::max(records, texts.rbegin()->first + 1);
  std::string out;
  out.reserve(static_cast<std::size_t>(records) * kPromptRecordSize);
  for (long k = 0; k < records; ++k) {
    auto found = texts.find(k);
    const PromptRecord record = EncodePromptRecord(found == texts.end() ? "" : found->second);
    out.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  *prompt_file = std::move(out);
  return true;
}

bool DecompilePromptFile(std::string_view prompt_file, std::string* source,
                         std::vector<std::string>* warnings, PromptSourceError* error) {
  // Must come before the loop, which reads a full 129 bytes for each record.
  if (prompt_file.size() % kPromptRecordSize != 0) {
    *error = PromptSourceError{0, "size " + std::to_string(prompt_file.size()) +
                                      " is not a whole number of 129-byte prompt records"};
    return false;
  }
  const std::size_t records = prompt_file.size() / kPromptRecordSize;
  // A short file is still translated, even one of zero bytes; compiling the result fills it up to
  // 200 records.
  if (records < kPromptRecordsNeeded) {
    warnings->push_back("the file holds " + std::to_string(records) +
                        " records; a compiled source always holds at least 200");
  }
  // The heading begins with "#", so the compiler skips it.
  std::string out = "# Prompt texts: number, one blank, text. \\xHH is a byte, \\\\ a backslash.\n";
  for (std::size_t k = 0; k < records; ++k) {
    const auto* bytes =
        reinterpret_cast<const std::uint8_t*>(prompt_file.data() + k * kPromptRecordSize);
    std::span<const std::uint8_t, kPromptRecordSize> record(bytes, kPromptRecordSize);
    const std::string text = DecodePromptRecord(record);
    // The length is tested before the tail is scanned: above 128, begin() + 1 + record[0] would
    // lie past the end of the record. At exactly 128 the scan covers nothing.
    if (record[0] > kPromptTextSize) {
      warnings->push_back("record " + std::to_string(k) + ": length " + std::to_string(record[0]) +
                          " is above 128; 128 bytes are kept");
    } else if (std::any_of(record.begin() + 1 + record[0], record.end(),
                           [](std::uint8_t b) { return b != 0; })) {
      warnings->push_back("record " + std::to_string(k) +
                          ": bytes after the text are not kept (they are never shown)");
    }
    // An empty record is written only where it sets the number of records.
    const bool sets_size = k + 1 == records && records > kPromptRecordsNeeded;
    if (text.empty() && !sets_size)
      continue;
    out += std::to_string(k);
    if (!text.empty())
      out += " " + EscapeText(text);
    out += "\n";
  }
  *source = std::move(out);
  return true;
}

}  // namespace nb
