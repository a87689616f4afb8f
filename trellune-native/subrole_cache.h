// Accessibility subroles and main-window flags of on-screen windows, kept between polls so that a
// poll only asks the accessibility interface about windows it has not seen. A window whose
// subrole cannot be read is asked again on a few more polls before its failure is kept.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace trellune_native {

class SubroleCache {
 public:
  // Null when the window has no cached subrole.
  const std::string* subrole(int32_t wid) const;
  void storeSubrole(int32_t wid, std::string subrole);

  // False when the window's main flag was never read.
  bool mainFlag(int32_t wid) const;

  // Both in one look-up, for the poll's hot path: null subrole when none is cached.
  struct Cached {
    const std::string* subrole = nullptr;
    bool main = false;
  };
  Cached lookup(int32_t wid) const;
  void storeMainFlag(int32_t wid, bool main);

  // Counts one failed read; from the seventh failure on `failureSubrole` is cached, so that
  // the window is no longer asked about.
  void cacheIfExceedsBreak(int32_t wid, const std::string& failureSubrole);

  // Forgets subroles and failure counts. Main flags stay: they are replaced by the next
  // successful read.
  void clear();

 private:
  static constexpr int32_t kFailuresBeforeCaching = 6;

  // One entry per window seen, so that a poll looks each window up once.
  struct Entry {
    std::string subrole;
    bool hasSubrole = false;
    bool main = false;
    int32_t failures = 0;
  };
  std::unordered_map<int32_t, Entry> entries_;
};

}  // namespace trellune_native
