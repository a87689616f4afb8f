#include "siphash.h"

#include <bit>

namespace pty_host::filter {

namespace {

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void SipHasher13::write(std::string_view bytes) {
  length_ += bytes.size();
  size_t i = 0;
  auto take_byte = [&] {
    tail_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i++])) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  };
  while (tail_len_ != 0 && i < bytes.size())
    take_byte();
  // Whole blocks at once, little-endian as the byte loop assembles them (compilers make this
  // one load).
  for (; i + 8 <= bytes.size(); i += 8) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
    uint64_t block = 0;
    for (int k = 7; k >= 0; --k)
      block = (block << 8) | b[k];
    compress(block);
  }
  while (i < bytes.size())
    take_byte();
}

uint64_t SipHasher13::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  uint64_t last = tail_ | (length_ << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t hash(std::string_view text) {
  SipHasher13 hasher;
  hasher.write(text);
  hasher.write("\xff");
  return hasher.finish();
}

}  // namespace pty_host::filter
