#include "platform/line/input_pacer.h"

#include <algorithm>
#include <cmath>

namespace nb {
namespace {

constexpr std::uint32_t kBitsPerByte = 10;
// Never less than a few bytes at once, so that a slow line still takes a
// function key's escape sequence in one piece.
constexpr double kLeastCredit = 16;

}  // namespace

void InputPacer::SetRate(std::uint32_t baud) {
  SetBytesPerSecond(baud / kBitsPerByte);
}

void InputPacer::SetBytesPerSecond(std::uint32_t bytes_per_second) {
  bytes_per_second_ = bytes_per_second;
  most_credit_ = std::max(kLeastCredit, bytes_per_second_ / 10.0);
  credit_ = most_credit_;
  last_ms_ = -1;
}

void InputPacer::Refill(std::int64_t now_ms) {
  if (last_ms_ >= 0 && now_ms > last_ms_) {
    credit_ = std::min(most_credit_, credit_ + static_cast<double>(now_ms - last_ms_) *
                                                   bytes_per_second_ / 1000.0);
  }
  if (last_ms_ < 0 || now_ms > last_ms_) {
    last_ms_ = now_ms;
  }
}

std::size_t InputPacer::Allowance(std::int64_t now_ms) {
  if (bytes_per_second_ == 0) {
    return SIZE_MAX;
  }
  Refill(now_ms);
  return credit_ >= 1 ? static_cast<std::size_t>(credit_) : 0;
}

void InputPacer::Took(std::size_t n) {
  if (bytes_per_second_ != 0) {
    credit_ -= static_cast<double>(n);
  }
}

void InputPacer::TookFromWire(std::size_t n) {
  Took(n);
  paid_ = n;
}

bool InputPacer::MayPass(std::int64_t now_ms) {
  return paid_ > 0 || Allowance(now_ms) > 0;
}

void InputPacer::Passed() {
  if (paid_ > 0) {
    --paid_;
  } else {
    Took(1);
  }
}

int InputPacer::MillisecondsUntilInput(std::int64_t now_ms) {
  if (bytes_per_second_ == 0) {
    return 0;
  }
  Refill(now_ms);
  if (credit_ >= 1) {
    return 0;
  }
  const double piece = std::clamp(bytes_per_second_ / 50.0, 1.0, most_credit_);
  return static_cast<int>(std::ceil((piece - credit_) * 1000.0 / bytes_per_second_));
}

}  // namespace nb
