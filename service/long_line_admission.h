// The admission of requests that hold a long line: only a few of them run at once, so that the
// other workers stay free for short requests and the memory of long lines stays bounded. A
// request that finds every slot taken waits without holding a thread: it is parked, and started
// when a slot frees for it, in the order in which the requests came.
//
//   Tavel::LongLineAdmission admission(Tavel::LongLineAdmission::SlotsFor(workers));
//   admission.Enter([](Tavel::LongLineAdmission::Slot slot) {   // now, or once a slot frees
//     pool.Run([slot] { ... });                                 // held while a copy lives
//   });
//
// Thread safety: Enter() may be called from any number of threads at once, and a slot may be
// released on any thread. Slots keep what they need alive, so they may outlive the admission.
#ifndef TAVEL_LONG_LINE_ADMISSION_H_
#define TAVEL_LONG_LINE_ADMISSION_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace Tavel {

class LongLineAdmission {
  struct State;
  struct Hold;

 public:
  // The right to run one request: taken by Enter(), given back when the last copy is gone (on
  // success, on failure, or when the work is dropped), which starts the next parked request.
  class Slot {
   public:
    Slot() = default;  // holds nothing

   private:
    friend class LongLineAdmission;
    explicit Slot(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
    std::shared_ptr<Hold> hold_;
  };

  // Called with the slot; must not throw.
  using Admitted = std::function<void(Slot)>;

  // `slots` requests at once, at least one.
  explicit LongLineAdmission(std::size_t slots);
  // Parked requests refer to the admission's state.
  LongLineAdmission(const LongLineAdmission&) = delete;
  LongLineAdmission& operator=(const LongLineAdmission&) = delete;

  // Half of `workers`, at least one.
  static std::size_t SlotsFor(std::size_t workers);

  // Calls `admitted` with a slot: before returning when one is free; else later, after the
  // requests parked before it, on the thread whose release frees the slot. Since it may run
  // inside another request's release, `admitted` should only hand the work on (to a worker).
  void Enter(Admitted admitted);

  // Requests that hold a slot, and requests parked.
  std::size_t Running() const;
  std::size_t Waiting() const;

 private:
  // A slot already counted as running.
  static Slot Take(const std::shared_ptr<State>& state);
  // Hands a freed slot to the first parked request, or makes it free.
  static void Release(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace Tavel

#endif  // TAVEL_LONG_LINE_ADMISSION_H_
