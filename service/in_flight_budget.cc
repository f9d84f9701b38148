/*
 * Each public call changes held_, waiting_ and the reply lists under mutex_ and collects callbacks
 * and any wake time into an Actions. Run then executes them after the lock is released, so a
 * callback may call back into the budget. Releases go through AdmitLocked. SweepLocked abandons
 * overdue replies while a reservation still waits. An abandoned reply moves from replies_ to
 * abandoned_, and its flag tells ReleaseReply which list owns the key.
 */
#include "in_flight_budget.h"

namespace Tavel {

void InFlightBudget::Reserve(std::size_t bytes, std::function<void()> admitted) {
  Actions actions;
  {
    std::lock_guard lock(mutex_);
    // A reservation is admitted at once only when nothing waits and it fits, or when it is small
    // enough to overtake. Otherwise it is queued, and a sweep may abandon replies to make room for
    // the queue's front.
    if ((waiting_.empty() && Fits(held_, bytes)) || Overtakes(bytes)) {
      held_ += bytes;
      actions.run.push_back(std::move(admitted));
    } else {
      waiting_.emplace_back(bytes, std::move(admitted));
      SweepLocked(now_(), actions);
    }
  }
  Run(std::move(actions));
}

void InFlightBudget::Resize(std::size_t from, std::size_t to) {
  Actions actions;
  {
    std::lock_guard lock(mutex_);
    // This never waits, so held_ may pass limit_; for example, 50 grown to 150 holds back every
    // reservation until held_ drops.
    held_ = held_ - from + to;
    AdmitLocked(actions);
  }
  Run(std::move(actions));
}

InFlightBudget::ReplyKey InFlightBudget::HoldReply(std::size_t from, std::size_t bytes,
                                                   std::function<void()> abandon) {
  Actions actions;
  ReplyKey key;
  {
    std::lock_guard lock(mutex_);
    held_ = held_ - from + bytes;
    key = replies_.insert(replies_.end(), {bytes, now_(), std::move(abandon)});
    AdmitLocked(actions);
  }
  Run(std::move(actions));
  return key;
}

void InFlightBudget::ReleaseReply(ReplyKey key) {
  Actions actions;
  {
    std::lock_guard lock(mutex_);
    // The bytes leave held_ and, if the reply was abandoned, abandoned_bytes_ too, so
    // abandoned_bytes_ stays part of held_.
    held_ -= key->bytes;
    if (key->abandoned) {
      abandoned_bytes_ -= key->bytes;
      abandoned_.erase(key);
    } else {
      replies_.erase(key);
    }
    AdmitLocked(actions);
  }
  Run(std::move(actions));
}

void InFlightBudget::Sweep() {
  Actions actions;
  {
    std::lock_guard lock(mutex_);
    Clock::time_point now = now_();
    if (wake_at_ && *wake_at_ <= now) wake_at_.reset();
    SweepLocked(now, actions);
  }
  Run(std::move(actions));
}

std::size_t InFlightBudget::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void InFlightBudget::AdmitLocked(Actions& actions) {
  // Small reservations first: the room that a large one leaves is too little to wait for.
  for (auto it = waiting_.begin(); it != waiting_.end() && held_ < limit_;) {
    if (!Overtakes(it->first)) {
      ++it;
      continue;
    }
    held_ += it->first;
    actions.run.push_back(std::move(it->second));
    it = waiting_.erase(it);
  }
  while (!waiting_.empty() && Fits(held_, waiting_.front().first)) {
    held_ += waiting_.front().first;
    actions.run.push_back(std::move(waiting_.front().second));
    waiting_.pop_front();
  }
  // After admissions, a reservation still waiting may justify abandoning overdue replies.
  if (!waiting_.empty() && !replies_.empty()) SweepLocked(now_(), actions);
}

void InFlightBudget::SweepLocked(Clock::time_point now, Actions& actions) {
  while (!waiting_.empty() && !replies_.empty() &&
         !Fits(held_ - abandoned_bytes_, waiting_.front().first)) {
    Reply& longest = replies_.front();
    if (now - longest.since < grace_) {
      // A grace of Clock::duration::max() never runs out.
      if (grace_ != Clock::duration::max() && (!wake_at_ || longest.since + grace_ < *wake_at_)) {
        // Only an earlier due time replaces wake_at_, so each due time asks for a wake once.
        wake_at_ = actions.wake = longest.since + grace_;
      }
      return;
    }
    longest.abandoned = true;
    abandoned_bytes_ += longest.bytes;
    actions.run.push_back(std::move(longest.abandon));
    // The first element is the longest held, so splicing it keeps the order of both lists and
    // leaves the key valid.
    abandoned_.splice(abandoned_.end(), replies_, replies_.begin());
  }
}

void InFlightBudget::Run(Actions actions) {
  for (auto& action : actions.run) action();
  if (actions.wake && wake_) wake_(*actions.wake);
}

}  // namespace Tavel
