#include "subrole_cache.h"

namespace trellune_native {

const std::string* SubroleCache::subrole(int32_t wid) const {
  auto it = subroles_.find(wid);
  return it == subroles_.end() ? nullptr : &it->second;
}

void SubroleCache::storeSubrole(int32_t wid, std::string subrole) {
  subroles_.insert_or_assign(wid, std::move(subrole));
}

bool SubroleCache::mainFlag(int32_t wid) const {
  auto it = mainFlags_.find(wid);
  return it != mainFlags_.end() && it->second;
}

void SubroleCache::storeMainFlag(int32_t wid, bool main) {
  mainFlags_.insert_or_assign(wid, main);
}

void SubroleCache::cacheIfExceedsBreak(int32_t wid, const std::string& failureSubrole) {
  auto [it, first] = failureCounts_.try_emplace(wid, 1);
  if (first) return;
  const int32_t before = it->second;
  if (before < INT32_MAX) it->second = before + 1;
  if (before >= kFailuresBeforeCaching) subroles_.insert_or_assign(wid, failureSubrole);
}

void SubroleCache::clear() {
  subroles_.clear();
  failureCounts_.clear();
}

}  // namespace trellune_native
