// The server's open connections, by state and idle time, under a cap that the descriptor limit
// sets: when the cap is reached, the connection idle the longest is closed to admit a new one.
// A connection is idle while it waits for the first byte of a request (just connected, or
// kept alive between requests) and busy from that byte until its reply is sent.
//
//   Tavel::ConnectionRegistry<Session> registry(
//       Tavel::ConnectionCapacity(Tavel::RaiseDescriptorLimit(), reserve));
//   auto admission = registry.Admit(session);     // after an accept
//   if (admission.Evicted) admission.Evicted->CloseIfIdle();
//   registry.MarkBusy(admission.Admitted); ...; registry.MarkIdle(admission.Admitted); ...
//   registry.Remove(admission.Admitted);          // when the connection is gone
//
// When every connection is busy at the cap, CanAccept() is false and the caller stops accepting
// (new clients wait in the listen queue) until MarkIdle() or Remove() reports room again.
//
// Thread safety: every member may be called from any thread at once.
#ifndef TAVEL_CONNECTION_REGISTRY_H_
#define TAVEL_CONNECTION_REGISTRY_H_

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace Tavel {

// Raises the soft limit of open descriptors to the hard limit; returns the limit now in force.
inline std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = soft;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// How many connections `descriptor_limit` leaves room for once `reserve` descriptors are kept
// for everything else (dictionary files, logs, accepts); the reserve takes half at most.
constexpr std::size_t ConnectionCapacity(std::size_t descriptor_limit, std::size_t reserve) {
  return descriptor_limit - std::min(reserve, descriptor_limit / 2);
}

template <typename Connection>
class ConnectionRegistry {
  enum class State { kIdle, kBusy, kEvicting };
  struct Entry {
    std::weak_ptr<Connection> connection;
    State state;
  };

 public:
  // Stays valid until Remove().
  using Key = typename std::list<Entry>::iterator;

  struct Admission {
    Key Admitted;
    // The connection idle the longest, when the cap was reached: the caller closes it if it is
    // still idle. Null when no room had to be made (or that connection is already going).
    std::shared_ptr<Connection> Evicted;
  };

  explicit ConnectionRegistry(std::size_t capacity)
      : capacity_(std::max<std::size_t>(1, capacity)) {}
  // Keys point into the lists.
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  std::size_t Capacity() const { return capacity_; }

  // Whether one more connection may be accepted: below the cap, or with an idle connection to
  // close. When not, remembers that an accept waits for MarkIdle() or Remove() to make room.
  bool CanAccept() {
    std::lock_guard lock(mutex_);
    accept_waits_ = Counted() >= capacity_ && idle_.empty();
    return !accept_waits_;
  }

  // Registers an accepted connection as idle, the newest; at the cap, takes the connection idle
  // the longest out of the idle order to be closed.
  Admission Admit(std::weak_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Connection> evicted;
    if (Counted() >= capacity_ && !idle_.empty()) evicted = EvictLocked();
    idle_.push_back({std::move(connection), State::kIdle});
    return {std::prev(idle_.end()), std::move(evicted)};
  }

  // Takes the connection idle the longest out of the idle order to be closed, cap or not (the
  // process ran out of descriptors); null when none is idle.
  std::shared_ptr<Connection> EvictLongestIdle() {
    std::lock_guard lock(mutex_);
    return idle_.empty() ? nullptr : EvictLocked();
  }

  // A request began: the connection leaves the idle order (and is no longer evicted, if it was).
  void MarkBusy(Key key) {
    std::lock_guard lock(mutex_);
    Move(key, State::kBusy);
  }

  // The connection waits for its next request: it joins the idle order as the newest, unless it
  // is idle already. True when this makes room for an accept that waits.
  bool MarkIdle(Key key) {
    std::lock_guard lock(mutex_);
    if (key->state != State::kBusy) return false;
    Move(key, State::kIdle);
    return WakeAccept();
  }

  // True when this makes room for an accept that waits.
  bool Remove(Key key) {
    std::lock_guard lock(mutex_);
    ListOf(key->state).erase(key);
    return WakeAccept();
  }

  bool Empty() const {
    std::lock_guard lock(mutex_);
    return idle_.empty() && busy_.empty() && evicting_.empty();
  }

  // Every connection still alive, idle ones first.
  std::vector<std::shared_ptr<Connection>> Connections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Connection>> all;
    for (const std::list<Entry>* list : {&idle_, &evicting_, &busy_}) {
      for (const Entry& entry : *list) {
        if (auto connection = entry.connection.lock()) all.push_back(std::move(connection));
      }
    }
    return all;
  }

 private:
  // The connections that count against the cap: those being evicted are as good as gone.
  std::size_t Counted() const { return idle_.size() + busy_.size(); }

  std::list<Entry>& ListOf(State state) {
    switch (state) {
      case State::kIdle:
        return idle_;
      case State::kBusy:
        return busy_;
      case State::kEvicting:
        break;
    }
    return evicting_;
  }

  void Move(Key key, State state) {
    ListOf(state).splice(ListOf(state).end(), ListOf(key->state), key);
    key->state = state;
  }

  std::shared_ptr<Connection> EvictLocked() {
    Key oldest = idle_.begin();
    Move(oldest, State::kEvicting);
    return oldest->connection.lock();
  }

  bool WakeAccept() {
    if (!accept_waits_ || (Counted() >= capacity_ && idle_.empty())) return false;
    accept_waits_ = false;
    return true;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> idle_;      // the longest idle first
  std::list<Entry> busy_;      // in no order
  std::list<Entry> evicting_;  // taken out to be closed
  bool accept_waits_ = false;
};

}  // namespace Tavel

#endif  // TAVEL_CONNECTION_REGISTRY_H_
