// SipHash-1-3: one compression round per 8-byte block, three finalization rounds.
#pragma once

#include <cstdint>
#include <string_view>

namespace pty_host::filter {

class SipHasher13 {
 public:
  SipHasher13(uint64_t k0 = 0, uint64_t k1 = 0);
  // Bytes may arrive in any pieces; the result depends only on their concatenation.
  void write(std::string_view bytes);
  uint64_t finish() const;

 private:
  void compress(uint64_t block);

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;  // bytes not yet forming a full block, little-endian
  size_t tail_len_ = 0;
  uint64_t length_ = 0;  // total bytes written
};

// The key of both filter caches: SipHash-1-3 with zero keys over the UTF-8 bytes of `text`
// followed by one 0xFF byte.
uint64_t hash(std::string_view text);

}  // namespace pty_host::filter
