// The bytes of requests and replies that the server holds at once, across all its connections,
// kept within a budget so that slow or many clients cannot grow the process without bound. A
// connection reserves a request body's bytes before reading it, and waits while they do not fit;
// the body's bytes then stand for the work on it until its reply exists, and the reply's until it
// has been sent. Waiting connections are admitted in the order they asked, as bytes are released,
// except that a small reservation (at most 1/1024 of the limit) goes ahead of larger ones as soon
// as it fits, so that small requests do not wait behind every large body that waits for room.
//
// A reply that its client does not take holds its bytes for as long as the client lets it. So
// that clients that do not read cannot keep the budget from clients that do, while a reservation
// waits and does not fit, the replies held longer than a grace are abandoned, the longest held
// first, until it fits: each one's `abandon` closes its connection, and its bytes are released
// once the reply is let go. While nothing waits, a reply may take as long as its client needs.
//
//   Tavel::InFlightBudget budget(64 << 20, 2s, [](auto when) { /* call Sweep() then */ });
//   budget.Reserve(length, [=] { /* read the body */ });   // now, or once bytes are released
//   budget.Resize(length, 0);                              // the body was let go unanswered, or
//   auto reply = budget.HoldReply(length, reply.size(), [=] { /* close the connection */ });
//   budget.ReleaseReply(reply);                            // sent, or its connection is gone
//
// Thread safety: every member may be called from any thread. An admission, an abandonment and
// a wake run on the thread of the call that caused them, outside the budget's lock.
#ifndef TAVEL_IN_FLIGHT_BUDGET_H_
#define TAVEL_IN_FLIGHT_BUDGET_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Tavel {

class InFlightBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // Asks that Sweep() be called at the time given (or soon after).
  using Wake = std::function<void(Clock::time_point)>;

 private:
  struct Reply {
    std::size_t bytes;
    Clock::time_point since;
    std::function<void()> abandon;
    bool abandoned = false;
  };

 public:
  // Stays valid until ReleaseReply().
  using ReplyKey = std::list<Reply>::iterator;

  // Without a wake, replies are abandoned only when a reservation or a reply is made.
  explicit InFlightBudget(std::size_t limit, Clock::duration grace = Clock::duration::max(),
                          Wake wake = {}, std::function<Clock::time_point()> now = &Clock::now)
      : limit_(limit), grace_(grace), wake_(std::move(wake)), now_(std::move(now)) {}
  InFlightBudget(const InFlightBudget&) = delete;
  InFlightBudget& operator=(const InFlightBudget&) = delete;

  // Holds `bytes` and calls `admitted` once they fit beside the bytes held (or nothing is held,
  // so that a reservation above the limit still gets its turn) and no earlier reservation waits.
  void Reserve(std::size_t bytes, std::function<void()> admitted);

  // Changes bytes held from `from` to `to` without waiting: what is held has grown or shrunk,
  // or (to 0) has been let go. Admits the waiting reservations that now fit.
  void Resize(std::size_t from, std::size_t to);

  // The `from` bytes held have become a reply of `bytes`, held from now until ReleaseReply().
  // `abandon` is called at most once, when the reply is abandoned.
  ReplyKey HoldReply(std::size_t from, std::size_t bytes, std::function<void()> abandon);

  // The reply has been sent, or let go: its bytes are released.
  void ReleaseReply(ReplyKey key);

  // Abandons the replies held longer than the grace, the longest held first, while the first
  // waiting reservation does not fit beside the bytes held less those of replies abandoned.
  void Sweep();

  std::size_t Held() const;

 private:
  // What the calls made under the lock leave to run outside it.
  struct Actions {
    std::vector<std::function<void()>> run;
    std::optional<Clock::time_point> wake;
  };

  bool Fits(std::size_t held, std::size_t bytes) const {
    return held == 0 || held + bytes <= limit_;
  }
  bool Overtakes(std::size_t bytes) const {
    return bytes <= limit_ / 1024 && held_ + bytes <= limit_;
  }
  void AdmitLocked(Actions& actions);
  void SweepLocked(Clock::time_point now, Actions& actions);
  void Run(Actions actions);

  const std::size_t limit_;
  const Clock::duration grace_;
  const Wake wake_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::deque<std::pair<std::size_t, std::function<void()>>> waiting_;
  std::list<Reply> replies_;    // the longest held first
  std::list<Reply> abandoned_;  // their connections closing, their bytes still held
  std::size_t abandoned_bytes_ = 0;
  std::optional<Clock::time_point> wake_at_;  // the earliest Sweep() asked for and not yet made
};

}  // namespace Tavel

#endif  // TAVEL_IN_FLIGHT_BUDGET_H_
