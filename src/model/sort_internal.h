// The packed keys of the time order, shared by the hit sort and by the
// cleaning steps that sort while they cut.
#ifndef VEXO_SORT_INTERNAL_H
#define VEXO_SORT_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "vexo/model.h"

namespace vexo::detail {

// A key holds the time's image, the channel (14 bits) and the hit's
// position (18 bits): the position makes every key distinct, so hits that
// compare equal keep their order.
constexpr int kSortIndexBits = 18;
constexpr int kSortChannelBits = 14;  // channels 0 to VEXO_MAXCHANNEL - 1
constexpr int kMaxKeyedHits = 1 << kSortIndexBits;
constexpr std::uint64_t kSortIndexMask = (std::uint64_t{1} << kSortIndexBits) - 1;
static_assert(VEXO_MAXCHANNEL == 1 << kSortChannelBits);

// An unsigned image of a time that orders as the comparison of the time
// order does: -0 and +0 map alike (adding +0 turns -0 into +0), every NaN
// to the top.
inline std::uint32_t time_key(float t) {
  const float z = t + 0.0f;
  std::uint32_t u;
  std::memcpy(&u, &z, sizeof u);
  const std::uint32_t flip = (0u - (u >> 31)) | 0x80000000u;
  return t != t ? 0xFFFFFFFFu : u ^ flip;
}

// The key of a hit at position pos in time order; ch must lie in
// 0 .. VEXO_MAXCHANNEL - 1 and pos below kMaxKeyedHits.
inline std::uint64_t time_order_key(float t, std::uint32_t ch, std::uint32_t pos) {
  return (std::uint64_t{time_key(t)} << (kSortChannelBits + kSortIndexBits)) |
         (std::uint64_t{ch} << kSortIndexBits) | pos;
}

// The channel a time-order key holds.
inline int channel_of_key(std::uint64_t key) {
  return static_cast<int>((key >> kSortIndexBits) & (VEXO_MAXCHANNEL - 1));
}

// Sort n distinct keys ascending.
void sort_keys(std::uint64_t *keys, int n);

}  // namespace vexo::detail

#endif
