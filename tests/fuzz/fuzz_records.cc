// Every shared record decoded from any bytes another node or a damaged
// file may hold: decoding never fails, and what was decoded encodes into a
// record that decodes to the same values (lengths clamped, nothing written
// past a field).
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "fuzz_host.h"
#include "shared/bridge_format.h"
#include "shared/message_format.h"
#include "shared/node_format.h"
#include "shared/stream_format.h"
#include "shared/user_format.h"

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Padded(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, N> bytes{};
  std::copy_n(data, std::min(size, N), bytes.begin());
  return bytes;
}

// Decoding what an encoding of a decoded record gives must be stable.
template <std::size_t N, typename Decode, typename Encode>
void RoundTrip(const std::uint8_t* data, std::size_t size, Decode decode, Encode encode) {
  const auto raw = Padded<N>(data, size);
  const auto once = encode(decode(std::span<const std::uint8_t, N>(raw)));
  const auto twice = encode(decode(std::span<const std::uint8_t, N>(once)));
  if (once != twice) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nb;
  RoundTrip<kNodeRecordSize>(data, size, DecodeNodeRecord, EncodeNodeRecord);
  RoundTrip<kMessageRecordSize>(data, size, DecodeMessageRecord, EncodeMessageRecord);
  RoundTrip<kMessageRecordSize>(data, size, DecodeMessageHeader, EncodeMessageHeader);
  RoundTrip<kUserRecordSize>(data, size, DecodeUserRecord, EncodeUserRecord);
  RoundTrip<kUserIndexRecordSize>(data, size, DecodeUserIndexRecord, EncodeUserIndexRecord);
  RoundTrip<kBridgeRecordSize>(data, size, DecodeBridgeSlot, EncodeBridgeSlot);
  RoundTrip<kBridgeRecordSize>(data, size, DecodeRemotePerson,
                               [](const std::optional<RemotePerson>& person) {
                                 return person ? EncodeRemotePerson(*person) : BridgeBytes{};
                               });
  const auto position = Padded<2>(data, size);
  std::array<std::uint8_t, 2> back{};
  EncodeWritePos(DecodeWritePos(position), back);
  if (back != position) {
    __builtin_trap();
  }
  return 0;
}
