#include "term/caller_charset.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "util/text.h"

namespace nb {
namespace {

// The probe: a carriage return, "é" in UTF-8 (two bytes, one column on a
// UTF-8 terminal), the cursor position request; then the line is erased.
constexpr std::string_view kProbe = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view kProbeErase = "\r\x1b[K";
constexpr int kProbeSteps = 50;
constexpr int kProbeStepMs = 10;

// The column of a cursor position report "ESC [ row ; column R" at the end
// of `bytes`, or 0 while there is none.
int ReportedColumn(const std::string& bytes, std::size_t* start) {
  const std::size_t end = bytes.find('R');
  if (end == std::string::npos) {
    return 0;
  }
  const std::size_t escape = bytes.rfind("\x1b[", end);
  const std::size_t semicolon = bytes.find(';', escape == std::string::npos ? end : escape);
  if (escape == std::string::npos || semicolon == std::string::npos || semicolon > end) {
    return 0;
  }
  *start = escape;
  return TextNumber(bytes.substr(semicolon + 1, end - semicolon - 1));
}

}  // namespace

CharsetChoice CharsetChoiceOf(std::string_view setting) {
  const std::string value = UpperCase(TrimRight(TrimLeft(setting)));
  if (value == "UTF8" || value == "UTF-8") {
    return CharsetChoice::kUtf8;
  }
  return value == "CP437" || value == "CP-437" ? CharsetChoice::kCp437 : CharsetChoice::kAuto;
}

void Utf8CallerLine::Write(std::uint8_t byte) {
  if (byte < 0x80) {
    line_.Write(byte);
    return;
  }
  std::string glyph;
  AppendCp437Glyph(byte, &glyph);
  line_.WriteString(glyph);
}

void Utf8CallerLine::WriteString(std::string_view bytes) {
  const auto high = [](char ch) { return static_cast<std::uint8_t>(ch) >= 0x80; };
  if (std::none_of(bytes.begin(), bytes.end(), high)) {
    line_.WriteString(bytes);  // plain ASCII, as nearly every text is: no copy
    return;
  }
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x80) {
      out.push_back(ch);
    } else {
      AppendCp437Glyph(byte, &out);
    }
  }
  line_.WriteString(out);
}

bool Utf8CallerLine::DecodeOne() {
  while (decoded_ < 0 && line_.HasInput()) {
    const auto byte = line_.Read();
    if (!pending_.empty() && (byte & 0xC0) == 0x80) {
      pending_.push_back(static_cast<char>(byte));
      if (pending_.size() == Utf8SequenceLength(static_cast<std::uint8_t>(pending_[0]))) {
        decoded_ = UnicodeToCp437(Utf8CodePoint(pending_));  // -1: not in CP437, dropped
        pending_.clear();
      }
      continue;
    }
    // A character cut short is lost, not the byte that cut it; a byte
    // that starts nothing is dropped.
    pending_.clear();
    const std::size_t length = Utf8SequenceLength(byte);
    if (length == 1) {
      decoded_ = byte;
    } else if (length > 1) {
      pending_.push_back(static_cast<char>(byte));
    }
  }
  return decoded_ >= 0;
}

bool Utf8CallerLine::HasInput() {
  return DecodeOne();
}

std::uint8_t Utf8CallerLine::Read() {
  if (!DecodeOne()) {
    return 0;
  }
  const auto byte = static_cast<std::uint8_t>(decoded_);
  decoded_ = -1;
  return byte;
}

bool ColumnMeansUtf8(int column) {
  return column == 2;
}

bool TerminalSpeaksUtf8(CallerLine& line, Clock& clock, std::string* typed, bool* answered) {
  line.WriteString(kProbe);
  std::string heard;
  int column = 0;
  std::size_t report_start = 0;
  for (int step = 0; step < kProbeSteps && column == 0 && line.Carrier(); ++step) {
    while (line.HasInput()) {
      heard.push_back(static_cast<char>(line.Read()));
    }
    column = ReportedColumn(heard, &report_start);
    if (column == 0) {
      clock.PauseMs(kProbeStepMs);
    }
  }
  line.WriteString(kProbeErase);
  if (column != 0) {
    // What came around the report was typed: it stays the caller's.
    heard.erase(report_start, heard.find('R', report_start) + 1 - report_start);
  }
  typed->append(heard);
  if (answered != nullptr) {
    *answered = column != 0;
  }
  return ColumnMeansUtf8(column);
}

}  // namespace nb
