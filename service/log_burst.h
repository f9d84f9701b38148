// Which log entries of a burst of one event are written: the first `burst` as they come, then at
// most one per `interval` (a token bucket per key), while those held back are counted so that
// their number is reported: with the next entry written, or on its own once an interval has
// passed since the last report.
//
//   Tavel::LogBurstLimit<std::string> limit(20, std::chrono::seconds(1));
//   auto [write, held_back] = limit.Admit("Tavel.Server[13]", now);
//   if (held_back > 0) ...;   // report: `held_back` entries of that event were not written
//   if (write) ...;           // write the entry
//   for (const auto& [key, count] : limit.TakeDue(now)) ...;   // every so often
//
// Keys come from the code (a category and an event), not from input, so the map stays small; a
// key that has been quiet long enough to refill its bucket is forgotten.
//
// Thread safety: none; the caller serialises.
#ifndef TAVEL_LOG_BURST_H_
#define TAVEL_LOG_BURST_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Tavel {

template <class Key>
class LogBurstLimit {
 public:
  using Clock = std::chrono::steady_clock;

  struct Decision {
    bool Write = false;
    std::uint64_t HeldBack = 0;  // entries of the key held back before this one, now reported
  };

  LogBurstLimit(std::uint32_t burst, Clock::duration interval)
      : burst_(burst), interval_(interval) {}

  Decision Admit(const Key& key, Clock::time_point now) {
    auto [at, added] = bursts_.try_emplace(key, Burst{burst_, now, now, 0});
    Burst& burst = at->second;
    Refill(burst, now);
    if (burst.tokens == 0) {
      ++burst.held_back;
      return {};
    }
    --burst.tokens;
    burst.reported_at = now;
    return {true, std::exchange(burst.held_back, 0)};
  }

  // The keys with entries held back and no report for an interval, with their counts; with
  // `everything`, every key with entries held back (when the log closes).
  std::vector<std::pair<Key, std::uint64_t>> TakeDue(Clock::time_point now,
                                                     bool everything = false) {
    std::vector<std::pair<Key, std::uint64_t>> due;
    for (auto at = bursts_.begin(); at != bursts_.end();) {
      Burst& burst = at->second;
      Refill(burst, now);
      if (burst.held_back > 0 && (everything || now - burst.reported_at >= interval_)) {
        due.emplace_back(at->first, std::exchange(burst.held_back, 0));
        burst.reported_at = now;
      }
      if (burst.held_back == 0 && burst.tokens == burst_) {
        at = bursts_.erase(at);
      } else {
        ++at;
      }
    }
    return due;
  }

 private:
  struct Burst {
    std::uint32_t tokens;
    Clock::time_point refilled_at;
    Clock::time_point reported_at;
    std::uint64_t held_back;
  };

  void Refill(Burst& burst, Clock::time_point now) const {
    const auto gained = (now - burst.refilled_at) / interval_;
    if (gained <= 0) return;
    if (gained >= static_cast<decltype(gained)>(burst_ - burst.tokens)) {
      burst.tokens = burst_;
      burst.refilled_at = now;
    } else {
      burst.tokens += static_cast<std::uint32_t>(gained);
      burst.refilled_at += gained * interval_;
    }
  }

  const std::uint32_t burst_;
  const Clock::duration interval_;
  std::map<Key, Burst> bursts_;
};

}  // namespace Tavel

#endif  // TAVEL_LOG_BURST_H_
