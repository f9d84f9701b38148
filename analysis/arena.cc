#include "arena.h"

#include <cstdlib>

namespace Lexana::Core {

struct ArenaBlock {
  ArenaBlock* next;
  std::size_t size;  // usable bytes after the header
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

// One pooled chunk: most parses need one or two.
constexpr std::size_t kChunkSize = 64 * 1024 - 64;
// Larger requests get a block of their own.
constexpr std::size_t kLargeRequest = kChunkSize / 4;
// The most idle chunks a thread keeps: every worker keeps them, long after a long text.
constexpr int kMaxPooledChunks = 8;

// Plain thread-locals stay usable while a thread's other thread-locals are destroyed;
// the reaper frees the pool at thread exit and closes it.
thread_local ArenaBlock* pool_free = nullptr;
thread_local int pool_count = 0;
thread_local bool pool_closed = false;

struct PoolReaper {
  ~PoolReaper() {
    while (pool_free != nullptr) {
      ArenaBlock* block = pool_free;
      pool_free = block->next;
      std::free(block);
    }
    pool_count = 0;
    pool_closed = true;
  }
};
thread_local PoolReaper reaper;

ArenaBlock* NewBlock(std::size_t size) {
  void* memory = std::malloc(sizeof(ArenaBlock) + size);
  if (memory == nullptr) throw std::bad_alloc();
  auto* block = static_cast<ArenaBlock*>(memory);
  block->next = nullptr;
  block->size = size;
  return block;
}

ArenaBlock* TakeChunk() {
  if (ArenaBlock* block = pool_free; block != nullptr) {
    pool_free = block->next;
    --pool_count;
    block->next = nullptr;
    return block;
  }
  return NewBlock(kChunkSize);
}

void ReturnChunk(ArenaBlock* block) {
  if (!pool_closed && pool_count < kMaxPooledChunks) {
    (void)&reaper;  // makes sure this thread frees its pool when it ends
    block->next = pool_free;
    pool_free = block;
    ++pool_count;
  } else {
    std::free(block);
  }
}

}  // namespace

ArenaPtr Arena::Create() {
  ArenaBlock* chunk = TakeChunk();
  // The arena's own record lives at the start of its first chunk.
  auto* arena = new (chunk->Data()) Arena();
  arena->chunks_ = chunk;
  arena->cursor_ = chunk->Data() + sizeof(Arena);
  arena->limit_ = chunk->Data() + chunk->size;
  return ArenaPtr(arena);
}

void* Arena::AllocateSlow(std::size_t size, std::size_t alignment) {
  if (size + alignment > kLargeRequest) {
    ArenaBlock* block = NewBlock(size + alignment);
    block->next = large_;
    large_ = block;
    auto address = reinterpret_cast<std::size_t>(block->Data());
    return block->Data() + ((alignment - address) & (alignment - 1));
  }
  ArenaBlock* chunk = TakeChunk();
  chunk->next = chunks_;
  chunks_ = chunk;
  cursor_ = chunk->Data();
  limit_ = chunk->Data() + chunk->size;
  return Allocate(size, alignment);
}

void ArenaDeleter::operator()(Arena* arena) const {
  ArenaBlock* large = arena->large_;
  ArenaBlock* chunk = arena->chunks_;
  arena->~Arena();
  while (large != nullptr) {
    ArenaBlock* next = large->next;
    std::free(large);
    large = next;
  }
  while (chunk != nullptr) {
    ArenaBlock* next = chunk->next;
    ReturnChunk(chunk);
    chunk = next;
  }
}

}  // namespace Lexana::Core
