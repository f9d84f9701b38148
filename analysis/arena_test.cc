#include "arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace Lexana::Core {
namespace {

bool IsAligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(ArenaTest, AllocationsAreAlignedDistinctAndZeroed) {
  ArenaPtr arena = Arena::Create();
  std::vector<char*> blocks;
  // Enough to fill several chunks, with one request larger than a chunk.
  for (std::size_t size : {1u, 3u, 8u, 100u, 70000u, 5u, 40000u, 16u}) {
    for (int i = 0; i < 50; ++i) {
      char* block = arena->NewArray<char>(size);
      for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(block[k], 0);
      std::fill(block, block + size, static_cast<char>(0x5A));
      blocks.push_back(block);
    }
    auto* wide = arena->New<int64_t>();
    EXPECT_TRUE(IsAligned(wide, alignof(int64_t)));
    EXPECT_EQ(*wide, 0);
  }
  // Every block kept its content: no two overlap.
  for (char* block : blocks) EXPECT_EQ(block[0], 0x5A);
}

TEST(ArenaTest, ChunksAreReusedAndFreedAcrossThreads) {
  ArenaPtr made_here = Arena::Create();
  made_here->NewArray<char>(200000);
  // An arena may die on another thread than the one that made it, and a thread's pool
  // is freed when the thread ends (the leak checker watches this).
  std::thread([arena = std::move(made_here)]() mutable {
    arena.reset();
    for (int i = 0; i < 3; ++i) {
      ArenaPtr again = Arena::Create();
      again->NewArray<char>(10000);
    }
  }).join();
  ArenaPtr after = Arena::Create();
  EXPECT_NE(after->New<int>(), nullptr);
}

}  // namespace
}  // namespace Lexana::Core
