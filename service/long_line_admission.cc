/*
 * Counts the slots in use under one mutex and keeps a first-in, first-out queue of the callbacks
 * that found none free. A Slot shares a Hold whose destructor calls Release. Release passes the
 * slot to the oldest parked callback without changing the count, or lowers the count when nothing
 * waits. Holds share the state, so it stays alive after the admission is gone.
 */
#include "long_line_admission.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace Tavel {

struct LongLineAdmission::State {
  explicit State(std::size_t slots) : slots(slots) {}

  const std::size_t slots;
  mutable std::mutex mutex;  // guards running and parked
  std::size_t running = 0;
  std::deque<Admitted> parked;
};

struct LongLineAdmission::Hold {
  explicit Hold(std::shared_ptr<State> state) : state(std::move(state)) {}
  ~Hold() { Release(state); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  std::shared_ptr<State> state;
};

LongLineAdmission::LongLineAdmission(std::size_t slots)
    : state_(std::make_shared<State>(std::max<std::size_t>(slots, 1))) {}

std::size_t LongLineAdmission::SlotsFor(std::size_t workers) {
  return std::max<std::size_t>(workers / 2, 1);
}

void LongLineAdmission::Enter(Admitted admitted) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running == state_->slots) {
      state_->parked.push_back(std::move(admitted));
      return;
    }
    ++state_->running;
  }
  // Called outside the lock, because the callback may drop its slot at once and Release locks the
  // same mutex.
  admitted(Take(state_));
}

std::size_t LongLineAdmission::Running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::size_t LongLineAdmission::Waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->parked.size();
}

LongLineAdmission::Slot LongLineAdmission::Take(const std::shared_ptr<State>& state) {
  return Slot(std::make_shared<Hold>(state));
}

void LongLineAdmission::Release(const std::shared_ptr<State>& state) {
  Admitted next;
  {
    std::lock_guard lock(state->mutex);
    if (state->parked.empty()) {
      --state->running;
      return;
    }
    next = std::move(state->parked.front());
    state->parked.pop_front();
  }
  // The running count is left unchanged, since the freed slot goes straight to next.
  next(Take(state));
}

}  // namespace Tavel
