// The bytes of requests and replies that the server holds at once, across all its connections,
// kept within a budget so that slow or many clients cannot grow the process without bound. A
// connection reserves a request body's bytes before reading it, and waits while they do not fit;
// the body's bytes then stand for the work on it until its reply exists, and the reply's until it
// has been sent. Waiting connections are admitted in the order they asked, as bytes are released.
//
//   Tavel::InFlightBudget budget(256 * 1024 * 1024);
//   budget.Reserve(length, [=] { /* read the body */ });   // now, or once bytes are released
//   budget.Resize(length, reply.size());                   // the body has become its reply
//   budget.Resize(reply.size(), 0);                        // sent
//
// Thread safety: every member may be called from any thread. An admission runs on the thread
// that reserved (at once) or released (later), outside the budget's lock.
#ifndef TAVEL_IN_FLIGHT_BUDGET_H_
#define TAVEL_IN_FLIGHT_BUDGET_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace Tavel {

class InFlightBudget {
 public:
  explicit InFlightBudget(std::size_t limit) : limit_(limit) {}
  InFlightBudget(const InFlightBudget&) = delete;
  InFlightBudget& operator=(const InFlightBudget&) = delete;

  // Holds `bytes` and calls `admitted` once they fit beside the bytes held (or nothing is held,
  // so that a reservation above the limit still gets its turn) and no earlier reservation waits.
  void Reserve(std::size_t bytes, std::function<void()> admitted);

  // Changes bytes held from `from` to `to` without waiting: what is held has grown or shrunk,
  // or (to 0) has been let go. Admits the waiting reservations that now fit.
  void Resize(std::size_t from, std::size_t to);

  std::size_t Held() const;

 private:
  bool Fits(std::size_t bytes) const { return held_ == 0 || held_ + bytes <= limit_; }

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::deque<std::pair<std::size_t, std::function<void()>>> waiting_;
};

}  // namespace Tavel

#endif  // TAVEL_IN_FLIGHT_BUDGET_H_
