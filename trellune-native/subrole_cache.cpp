/*
 * Keeps one Entry per window id, which holds its subrole, main flag and failure count. lookup
 * returns a pointer into the entry's string, so the pointer shows later stores to that window.
 */
#include "subrole_cache.h"

namespace trellune_native {

const std::string* SubroleCache::subrole(int32_t wid) const {
  return lookup(wid).subrole;
}

void SubroleCache::storeSubrole(int32_t wid, std::string subrole) {
  Entry& entry = entries_[wid];
  entry.subrole = std::move(subrole);
  entry.hasSubrole = true;
}

bool SubroleCache::mainFlag(int32_t wid) const {
  return lookup(wid).main;
}

void SubroleCache::storeMainFlag(int32_t wid, bool main) {
  entries_[wid].main = main;
}

SubroleCache::Cached SubroleCache::lookup(int32_t wid) const {
  auto it = entries_.find(wid);
  if (it == entries_.end()) return {};
  const Entry& entry = it->second;
  return {entry.hasSubrole ? &entry.subrole : nullptr, entry.main};
}

void SubroleCache::cacheIfExceedsBreak(int32_t wid, const std::string& failureSubrole) {
  Entry& entry = entries_[wid];
  const int32_t before = entry.failures;
  // The count stops at INT32_MAX instead of overflowing.
  if (before < INT32_MAX) entry.failures = before + 1;
  if (before == 0) return;
  // Caching starts when six failures were already counted: calls one to six only count, and the
  // seventh stores failureSubrole.
  if (before >= kFailuresBeforeCaching) {
    entry.subrole = failureSubrole;
    entry.hasSubrole = true;
  }
}

void SubroleCache::clear() {
  // Entries are kept, not erased, so main flags and the entries themselves survive.
  for (auto& [wid, entry] : entries_) {
    entry.subrole.clear();
    entry.hasSubrole = false;
    entry.failures = 0;
  }
}

}  // namespace trellune_native
