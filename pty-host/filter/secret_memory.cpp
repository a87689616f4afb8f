#include "filter/secret_memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace pty_host::filter {

namespace {

constexpr size_t kBits = 1 << 18;

// A piece is remembered when it looks like a piece of a random token: at least four distinct
// characters from at least two of capitals, small letters and digits. Pieces of words and of
// digit groups ("static_c", "0000 000") are everywhere in ordinary output, and would carry a
// false find of the word rule or a card pattern on to every line that shares them.
bool looks_random(std::string_view piece) {
  bool upper = false, lower = false, digit = false;
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (char c : piece) {
    const auto b = static_cast<unsigned char>(c);
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
    digit |= c >= '0' && c <= '9';
    if (!seen[b]) {
      seen[b] = true;
      ++distinct;
    }
  }
  return distinct >= 4 && upper + lower + digit >= 2;
}

// A bijective mix of 64 bits (the finaliser of MurmurHash3).
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

SecretMemory::SecretMemory() : bits_(kBits / 64, 0) {
  std::random_device random;
  key_ = (static_cast<uint64_t>(random()) << 32) ^ random();
}

uint64_t SecretMemory::fingerprint(std::string_view piece) const {
  uint64_t bytes = 0;
  std::memcpy(&bytes, piece.data(), kPiece);
  return mix(bytes ^ key_);
}

bool SecretMemory::may_hold(uint64_t fingerprint) const {
  const uint64_t bit = fingerprint % kBits;
  return (bits_[bit / 64] >> (bit % 64)) & 1;
}

void SecretMemory::remember(std::string_view secret) {
  if (secret.size() < kPiece) return;
  std::vector<uint64_t> pieces;
  bool anything_new = false;
  for (size_t i = 0; i + kPiece <= secret.size(); ++i) {
    const std::string_view piece = secret.substr(i, kPiece);
    if (!looks_random(piece)) continue;
    const uint64_t print = fingerprint(piece);
    pieces.push_back(print);
    anything_new |= !counts_.contains(print);
  }
  if (!anything_new) return;
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  for (uint64_t print : pieces) {
    ++counts_[print];
    const uint64_t bit = print % kBits;
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  secrets_.push_back(std::move(pieces));
  if (counts_.size() > kMaxPieces) forget_oldest();
  ++generation_;
}

void SecretMemory::forget_oldest() {
  // Down to three quarters at once: the bits are rebuilt from every remaining piece, which a
  // full memory must not pay for each new secret.
  while (counts_.size() > kMaxPieces / 4 * 3 && secrets_.size() > 1) {
    for (uint64_t print : secrets_.front()) {
      auto found = counts_.find(print);
      if (--found->second == 0) counts_.erase(found);
    }
    secrets_.pop_front();
  }
  std::fill(bits_.begin(), bits_.end(), 0);
  for (const auto& [print, count] : counts_) {
    const uint64_t bit = print % kBits;
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

void SecretMemory::find_pieces(std::string_view text, std::vector<ByteSpan>& out) const {
  if (secrets_.empty() || text.size() < kPiece) return;
  const size_t first = out.size();
  for (size_t i = 0; i + kPiece <= text.size(); ++i) {
    const uint64_t print = fingerprint(text.substr(i, kPiece));
    if (!may_hold(print) || !counts_.contains(print)) continue;
    if (out.size() > first && out.back().offset + out.back().length >= i) {
      out.back().length = i + kPiece - out.back().offset;
    } else {
      out.push_back({i, kPiece});
    }
  }
}

}  // namespace pty_host::filter
