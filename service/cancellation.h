// Whether the caller of long work still wants its result. The work asks between its steps and
// stops early, with an OperationCanceledError, once the answer is yes.
//
//   Tavel::CancellationToken aborted([&context] { return context->RequestAborted(); });
//   if (aborted.IsCancellationRequested()) throw Tavel::OperationCanceledError("...");
//
// Thread safety: as the query it is made from; the default token is never cancelled.
#ifndef TAVEL_CANCELLATION_H_
#define TAVEL_CANCELLATION_H_

#include <functional>
#include <stdexcept>
#include <utility>

namespace Tavel {

class CancellationToken {
 public:
  CancellationToken() = default;
  explicit CancellationToken(std::function<bool()> is_cancelled)
      : is_cancelled_(std::move(is_cancelled)) {}

  bool IsCancellationRequested() const { return is_cancelled_ && is_cancelled_(); }

 private:
  std::function<bool()> is_cancelled_;
};

// Work given up because its caller no longer wants the result.
class OperationCanceledError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Tavel

#endif  // TAVEL_CANCELLATION_H_
