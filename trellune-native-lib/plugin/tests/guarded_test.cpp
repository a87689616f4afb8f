#include "plugin/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace trellune_native_plugin {
namespace {

TEST(Guarded, AFailureWhileHeldMakesEveryLaterLockFail) {
  Guarded<std::vector<int>> ids;
  ids.lock()->push_back(1);
  try {
    auto held = ids.lock();
    held->push_back(2);
    throw std::runtime_error("look-up failed halfway");
  } catch (const std::runtime_error&) {
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(ids.lock(), Panic);
  }
}

TEST(Guarded, ReleasingNormallyOrCatchingInsideLeavesItUsable) {
  Guarded<int> value;
  {
    auto held = value.lock();
    try {
      throw std::runtime_error("handled while held");
    } catch (const std::runtime_error&) {
    }
    *held = 5;
  }
  // A lock taken and released during another failure's unwinding (here, in a destructor) is
  // not poisoned by it.
  struct BumpsOnDestruction {
    Guarded<int>& value;
    ~BumpsOnDestruction() { *value.lock() += 1; }
  };
  try {
    BumpsOnDestruction bump{value};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(*value.lock(), 6);
}

}  // namespace
}  // namespace trellune_native_plugin
