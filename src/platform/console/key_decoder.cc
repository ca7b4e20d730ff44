#include "platform/console/key_decoder.h"

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace nb {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCtrlAtScanCode = 3;  // the PC keyboard's Ctrl-@
// No sequence a key sends is this long; a longer one is garbage.
constexpr std::size_t kLongestSequence = 16;

enum class Modifier { kNone, kShift, kCtrl, kAlt, kOther };

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
Modifier ModifierOf(int parameter) {
  switch (parameter) {
    case 0:
    case 1:
      return Modifier::kNone;
    case 2:
      return Modifier::kShift;
    case 3:
      return Modifier::kAlt;
    case 5:
      return Modifier::kCtrl;
    default:
      return Modifier::kOther;
  }
}

// Scan code of function key 1..12 with a modifier; 0 when the PC has none.
int FunctionKeyCode(int key, Modifier modifier) {
  if (key >= 11) {
    static constexpr int kF11[] = {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
    const int index = static_cast<int>(modifier);
    return modifier == Modifier::kOther ? 0 : kF11[index] + (key - 11);
  }
  switch (modifier) {
    case Modifier::kNone:
      return scan::kF1 + key - 1;
    case Modifier::kShift:
      return scan::kShiftF1 + key - 1;
    case Modifier::kCtrl:
      return scan::kCtrlF1 + key - 1;
    case Modifier::kAlt:
      return scan::kAltF1 + key - 1;
    default:
      return 0;
  }
}

// Scan code of a cursor-block key, plain or shifted only.
int EditKeyCode(int plain, Modifier modifier) {
  return (modifier == Modifier::kNone || modifier == Modifier::kShift) ? plain : 0;
}

// The F-key number (1..12) of an ESC [ n ~ code, or 0.
int FunctionKeyOfTilde(int n) {
  if (n >= 11 && n <= 15) {
    return n - 10;
  }
  if (n >= 17 && n <= 21) {
    return n - 11;
  }
  if (n == 23 || n == 24) {
    return n - 12;
  }
  return 0;
}

// The edit-key scan code of an ESC [ n ~ code, or 0.
int EditKeyOfTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    default:
      return 0;
  }
}

// The edit-key scan code of a letter ending ESC [ or ESC O, or 0.
int EditKeyOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    default:
      return 0;
  }
}

struct Parameters {
  int first = 0;
  int second = 0;
  bool valid = true;
};

// "n" or "n;m" of decimal numbers; anything else is not a key's.
Parameters ParseParameters(const std::string& text) {
  Parameters p;
  int* field = &p.first;
  int fields = 1;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      // No key's parameter is this large; stopping the number here keeps
      // a long run of digits from overflowing it.
      if (*field > 1000) {
        p.valid = false;
        continue;
      }
      *field = *field * 10 + (ch - '0');
    } else if (ch == ';' && fields == 1) {
      field = &p.second;
      ++fields;
    } else {
      p.valid = false;
    }
  }
  return p;
}

}  // namespace

void KeyDecoder::Feed(std::uint8_t byte, std::int64_t now_ms) {
  Expire(now_ms);
  if (sequence_.empty()) {
    Ground(byte, now_ms);
  } else {
    Continue(byte, now_ms);
  }
}

void KeyDecoder::Expire(std::int64_t now_ms) {
  if (!sequence_.empty() && now_ms >= deadline_ms()) {
    PassThrough();
  }
}

std::uint8_t KeyDecoder::TakeKey() {
  if (keys_.empty()) {
    return 0;
  }
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Ground(std::uint8_t byte, std::int64_t now_ms) {
  if (byte >= 0x80 || !utf8_.empty()) {
    Utf8Byte(byte);
    if (byte >= 0x80) {
      return;
    }
  }
  if (byte == 0) {
    // Ctrl-Space or Ctrl-@ is the PC's extended key 3, as its keyboard
    // gives it. A bare 0 would be the mark of an extended key and turn the
    // next byte typed into a function key ("D" into F10).
    keys_.push_back(0);
    keys_.push_back(kCtrlAtScanCode);
    return;
  }
  if (byte == kEscape) {
    sequence_.assign(1, static_cast<char>(kEscape));
    started_ms_ = now_ms;
  } else {
    keys_.push_back(byte == kDelete ? kBackspace : byte);
  }
}

void KeyDecoder::Utf8Byte(std::uint8_t byte) {
  const bool continues = (byte & 0xC0) == 0x80;
  if (!utf8_.empty() && !continues) {
    utf8_.clear();  // cut short: the character is dropped
  }
  if (utf8_.empty()) {
    utf8_length_ = Utf8SequenceLength(byte);
    if (utf8_length_ < 2) {
      return;  // an ASCII byte goes on as typed; no lead byte is dropped
    }
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8_length_) {
    return;
  }
  const int key = UnicodeToCp437(Utf8CodePoint(utf8_));
  utf8_.clear();
  if (key >= 0x80) {
    keys_.push_back(static_cast<std::uint8_t>(key));
  }
}

void KeyDecoder::Continue(std::uint8_t byte, std::int64_t now_ms) {
  const char ch = static_cast<char>(byte);
  if (sequence_.size() == 1) {
    if (ch == '[' || ch == 'O') {
      sequence_.push_back(ch);
    } else {
      // ESC and something else: both as typed (Alt+key on most terminals).
      PassThrough();
      Ground(byte, now_ms);
    }
    return;
  }
  if (sequence_[1] == 'O' || sequence_ == "\x1b[[") {
    // A two-byte introducer and one final byte.
    if (byte >= 0x40 && byte <= 0x7E) {
      Finish(byte);
    } else {
      PassThrough();
      Ground(byte, now_ms);
    }
    return;
  }
  // A control sequence: ESC [, parameters, one final byte. The Linux
  // console's ESC [ [ and rxvt's $ ^ @ ends are keys' forms too.
  if (sequence_ == "\x1b[" && ch == '[') {
    sequence_.push_back(ch);
  } else if ((byte >= 0x30 && byte <= 0x3F) || (byte >= 0x20 && byte <= 0x2F && ch != '$')) {
    if (sequence_.size() < kLongestSequence) {
      sequence_.push_back(ch);
    } else {
      overlong_ = true;  // garbage: dropped whole, however it ends
    }
  } else if ((byte >= 0x40 && byte <= 0x7E) || ch == '$') {
    Finish(byte);
  } else {
    PassThrough();
    Ground(byte, now_ms);
  }
}

void KeyDecoder::Finish(std::uint8_t final_byte) {
  if (overlong_) {
    sequence_.clear();
    overlong_ = false;
    return;
  }
  const char final_char = static_cast<char>(final_byte);
  const std::string introducer = sequence_.substr(0, 2);
  const std::string body = sequence_.substr(2);
  sequence_.clear();
  int code = 0;
  if (introducer == "\x1bO") {
    if (final_char >= 'P' && final_char <= 'S') {
      code = FunctionKeyCode(final_char - 'P' + 1, Modifier::kNone);
    } else {
      code = EditKeyOfLetter(final_char);
    }
  } else if (body == "[") {
    if (final_char >= 'A' && final_char <= 'E') {
      code = FunctionKeyCode(final_char - 'A' + 1, Modifier::kNone);
    }
  } else if (const Parameters p = ParseParameters(body); p.valid) {
    Modifier modifier = ModifierOf(p.second);
    switch (final_char) {
      case '~':
      case '$':
      case '^':
      case '@':
        if (final_char != '~') {
          if (p.second != 0) {
            break;
          }
          modifier = final_char == '$'   ? Modifier::kShift
                     : final_char == '^' ? Modifier::kCtrl
                                         : Modifier::kOther;
        }
        if (const int key = FunctionKeyOfTilde(p.first); key != 0) {
          code = FunctionKeyCode(key, modifier);
        } else {
          code = EditKeyCode(EditKeyOfTilde(p.first), modifier);
        }
        break;
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        if (p.first <= 1) {
          code = FunctionKeyCode(final_char - 'P' + 1, modifier);
        }
        break;
      default:
        if (p.first <= 1) {
          code = EditKeyCode(EditKeyOfLetter(final_char), modifier);
        }
        break;
    }
  }
  if (code != 0) {
    Extended(code);
  }
}

void KeyDecoder::PassThrough() {
  if (!overlong_) {
    for (char ch : sequence_) {
      keys_.push_back(static_cast<std::uint8_t>(ch));
    }
  }
  sequence_.clear();
  overlong_ = false;
}

void KeyDecoder::Extended(int scan_code) {
  keys_.push_back(0);
  keys_.push_back(static_cast<std::uint8_t>(scan_code));
}

}  // namespace nb
