// A bump allocator for everything one parse makes: nodes, paths, surfaces, feature
// caches, node lists. Memory comes in chunks that go back to a per-thread pool when the
// arena dies, so steady-state parsing takes nothing from the heap.
//
//   Core::ArenaPtr arena = Core::Arena::Create();
//   Node* node = arena->New<Node>();            // value-initialised, never destroyed
//   char16_t* text = arena->NewArray<char16_t>(n);
//
// One arena is used by one thread at a time; it may die on another thread than the one
// that made it. Objects made in it are never destroyed, so they must own nothing.
#ifndef LEXANA_ARENA_H_
#define LEXANA_ARENA_H_

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace Lexana::Core {

class Arena;
struct ArenaBlock;

struct ArenaDeleter {
  void operator()(Arena* arena) const;
};
using ArenaPtr = std::unique_ptr<Arena, ArenaDeleter>;

class Arena {
 public:
  static ArenaPtr Create();

  Arena(const Arena&) = delete;  // its address is kept by what it holds
  Arena& operator=(const Arena&) = delete;

  void* Allocate(std::size_t size, std::size_t alignment) {
    std::size_t pad = (alignment - reinterpret_cast<std::size_t>(cursor_)) & (alignment - 1);
    if (size + pad <= static_cast<std::size_t>(limit_ - cursor_)) {
      void* result = cursor_ + pad;
      cursor_ += pad + size;
      return result;
    }
    return AllocateSlow(size, alignment);
  }

  template <class T>
  T* New() {
    return new (Allocate(sizeof(T), alignof(T))) T();
  }

  // `count` value-initialised elements.
  template <class T>
  T* NewArray(std::size_t count) {
    T* items = static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
    for (std::size_t i = 0; i < count; ++i) new (items + i) T();
    return items;
  }

  // `count` elements left uninitialised, for trivially constructible types.
  template <class T>
  T* NewUninitialized(std::size_t count) {
    return static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
  }

 private:
  Arena() = default;
  ~Arena() = default;
  void* AllocateSlow(std::size_t size, std::size_t alignment);

  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  ArenaBlock* chunks_ = nullptr;  // pooled chunks in use, the newest first
  ArenaBlock* large_ = nullptr;   // blocks too large for a chunk, freed with the arena

  friend struct ArenaDeleter;
};

}  // namespace Lexana::Core

#endif  // LEXANA_ARENA_H_
