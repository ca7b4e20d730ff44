#include "term/caller_keys.h"

#include "util/calendar.h"

namespace nb {
namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kLineFeed = 10;

bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
// Parameter (0x30..0x3F) and intermediate (0x20..0x2F) bytes of a control
// sequence. rxvt ends its shifted keys with "$" (ESC [ 2 $), which is an
// intermediate byte by the standard: taken as a final one, it ends them.
bool IsInnerByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F && byte != '$';
}

// The first two numbers of "n;m" (missing ones 0); false for anything but
// digits and one or two semicolons' worth of numbers.
bool ParseTwoNumbers(const std::string& text, int* first, int* second) {
  *first = 0;
  *second = 0;
  int* field = first;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      // No key or report needs more; the cap keeps a long run of digits
      // from overflowing.
      if (*field < 100000) {
        *field = *field * 10 + (ch - '0');
      }
    } else if (ch == ';' && field == first) {
      field = second;
    } else {
      return false;
    }
  }
  return true;
}

EditKey EditKeyOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return EditKey::kUp;
    case 'B':
      return EditKey::kDown;
    case 'C':
      return EditKey::kRight;
    case 'D':
      return EditKey::kLeft;
    case 'H':
      return EditKey::kHome;
    case 'F':
      return EditKey::kEnd;
    default:
      return EditKey::kNone;
  }
}

// ESC [ n ~ of the vt220 family: 1 and 7 Home, 4 and 8 End.
EditKey EditKeyOfTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return EditKey::kHome;
    case 4:
    case 8:
      return EditKey::kEnd;
    default:
      return EditKey::kNone;
  }
}

}  // namespace

void CallerKeys::Feed(std::uint8_t byte, std::uint32_t now) {
  Expire(now);
  if (sequence_.empty()) {
    Ground(byte, now);
  } else {
    Continue(byte, now);
  }
}

void CallerKeys::Expire(std::uint32_t now) {
  if (sequence_.empty() || TicksSince(last_byte_, now) < kEscapeTicks) {
    return;
  }
  if (sequence_.size() == 1) {
    PushChar(kEscape);
  }
  Drop();
}

CallerKey CallerKeys::TakeKey() {
  if (keys_.empty()) {
    return CallerKey{};
  }
  const CallerKey key = keys_.front();
  keys_.pop_front();
  return key;
}

int CallerKeys::TakeReportedColumn() {
  const int column = reported_column_;
  reported_column_ = 0;
  return column;
}

void CallerKeys::Ground(std::uint8_t byte, std::uint32_t now) {
  const bool line_end_tail = after_cr_ && (byte == kLineFeed || byte == 0);
  after_cr_ = byte == kEnter;
  if (line_end_tail) {
    return;
  }
  if (byte == kEscape) {
    sequence_.assign(1, static_cast<char>(kEscape));
    last_byte_ = now;
  } else if (byte == kDelete) {
    PushChar(kBackspace);
  } else if (byte == kLineFeed) {
    PushChar(kEnter);
  } else {
    PushChar(byte);
  }
}

void CallerKeys::Continue(std::uint8_t byte, std::uint32_t now) {
  const char ch = static_cast<char>(byte);
  last_byte_ = now;
  if (sequence_.size() == 1) {
    if (ch == '[' || ch == 'O') {
      sequence_.push_back(ch);
    } else {
      // ESC and a byte that starts no sequence: the Escape key, and the
      // byte as it comes (Alt and a letter on most terminals).
      PushChar(kEscape);
      Drop();
      Ground(byte, now);
    }
    return;
  }
  // The Linux console's F1..F5 are ESC [ [ and a letter. An SS3 pair may
  // carry a modifier too (ESC O 2 P, older xterms' Shift+F1).
  const bool one_byte_left = sequence_ == "\x1b[[";
  if (sequence_ == "\x1b[" && ch == '[') {
    sequence_.push_back(ch);
  } else if (one_byte_left ? IsFinalByte(byte) : (IsFinalByte(byte) || ch == '$')) {
    Finish(ch);
  } else if (!one_byte_left && IsInnerByte(byte) && sequence_.size() < kLongestSequence) {
    sequence_.push_back(ch);
  } else {
    // Too long for any key, or cut off by a control byte, which counts as
    // typed (an Enter is not lost to a broken sequence).
    Drop();
    if (byte < 0x20 || byte == kDelete) {
      Ground(byte, now);
    }
  }
}

void CallerKeys::Finish(char final_byte) {
  const std::string body = sequence_.substr(2);
  const bool ss3 = sequence_[1] == 'O';
  Drop();
  if (ss3) {
    PushEdit(EditKeyOfLetter(final_byte));
  } else if (body != "[") {
    FinishControlSequence(body, final_byte);
  }
}

void CallerKeys::FinishControlSequence(const std::string& parameters, char final_byte) {
  int first = 0;
  int second = 0;
  if (!ParseTwoNumbers(parameters, &first, &second)) {
    return;
  }
  if (final_byte == 'R' && first >= 1 && second >= 1) {
    // xterm's Shift+F3 has this form too; the chat has no use for it.
    reported_column_ = second;
  } else if (final_byte == '~') {
    PushEdit(EditKeyOfTilde(first));
  } else if (first <= 1) {
    // A modifier (ESC [ 1 ; 2 A) leaves the key what it is.
    PushEdit(EditKeyOfLetter(final_byte));
  }
}

void CallerKeys::PushEdit(EditKey edit) {
  if (edit != EditKey::kNone) {
    keys_.push_back(CallerKey{0, edit});
  }
}

}  // namespace nb
