// The secrets a terminal has shown, remembered so that a piece of one is covered wherever it
// shows up again: a row of a wrapped token after the first row scrolled away, the part left on
// the screen after an erase or a narrowing resize, a redraw in another place. Only keyed
// fingerprints of the secrets' 8-byte pieces are kept, in this process's memory; the secrets'
// text is not kept and nothing about them is written anywhere.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pty_host::filter {

// A stretch of bytes of a text.
struct ByteSpan {
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const ByteSpan&) const = default;
};

class SecretMemory {
 public:
  // Shorter runs of a secret's characters are too likely to occur in ordinary text.
  static constexpr size_t kPiece = 8;
  // The most pieces remembered (about 1 MB of fingerprints); beyond it the oldest secrets
  // are forgotten first, a quarter of the memory at a time.
  static constexpr size_t kMaxPieces = 1 << 16;

  SecretMemory();

  void remember(std::string_view secret);
  // Appends the stretches of `text` made of pieces of remembered secrets, in order, merged.
  void find_pieces(std::string_view text, std::vector<ByteSpan>& out) const;

  bool empty() const { return secrets_.empty(); }
  // Changes whenever a secret is added or forgotten.
  uint64_t generation() const { return generation_; }

 private:
  uint64_t fingerprint(std::string_view piece) const;
  bool may_hold(uint64_t fingerprint) const;
  void forget_oldest();

  uint64_t key_;
  // Each secret's fingerprints, oldest secret first; the counts say how many secrets hold each.
  std::deque<std::vector<uint64_t>> secrets_;
  std::unordered_map<uint64_t, uint32_t> counts_;
  // A bit per fingerprint's low bits: most pieces of ordinary text are ruled out by one test.
  std::vector<uint64_t> bits_;
  uint64_t generation_ = 0;
};

}  // namespace pty_host::filter
