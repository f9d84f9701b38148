#include "in_flight_budget.h"

#include <vector>

namespace Tavel {

void InFlightBudget::Reserve(std::size_t bytes, std::function<void()> admitted) {
  {
    std::lock_guard lock(mutex_);
    if (!waiting_.empty() || !Fits(bytes)) {
      waiting_.emplace_back(bytes, std::move(admitted));
      return;
    }
    held_ += bytes;
  }
  admitted();
}

void InFlightBudget::Resize(std::size_t from, std::size_t to) {
  std::vector<std::function<void()>> admitted;
  {
    std::lock_guard lock(mutex_);
    held_ = held_ - from + to;
    while (!waiting_.empty() && Fits(waiting_.front().first)) {
      held_ += waiting_.front().first;
      admitted.push_back(std::move(waiting_.front().second));
      waiting_.pop_front();
    }
  }
  for (auto& admit : admitted) admit();
}

std::size_t InFlightBudget::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace Tavel
