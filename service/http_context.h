// One HTTP exchange as the application sees it: the request head, the asynchronous reading of
// its body, and the response that goes out when the application completes the exchange.
//
//   void Handle(std::shared_ptr<Tavel::HttpContext> context) {   // called on an I/O thread
//     context->ReadBodyAsync([context](Tavel::BodyRead body) {   // called on a worker
//       if (context->RequestAborted()) ...;                     // the client has gone
//       context->Response().Body = ...;
//       context->Complete();
//     });
//   }
//
// Thread safety: one exchange is used by one thread at a time, passed along with the work; the
// server serialises what it does with the connection. RequestAborted() may be asked on any
// thread at any time.
#ifndef TAVEL_HTTP_CONTEXT_H_
#define TAVEL_HTTP_CONTEXT_H_

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tavel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (without regard to case); none when absent.
std::optional<std::string_view> FindHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string Method;
  std::string Target;
  HttpHeaders Headers;
  // A chunked body or a Content-Length above 0.
  bool HasBody = false;
};

struct HttpResponse {
  int Status = 200;
  HttpHeaders Headers;
  std::string Body;

  // Replaces every header of that name.
  void SetHeader(std::string name, std::string value);
};

// A failure of the connection while a body was read.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the server refuses while reading it, with the status code that says why.
class BadHttpRequestError : public IoError {
 public:
  BadHttpRequestError(int status_code, const std::string& message)
      : IoError(message), status_code_(status_code) {}
  int StatusCode() const { return status_code_; }

 private:
  int status_code_;
};

// What reading a body gave: its bytes, or the failure (an IoError) that ended the reading.
struct BodyRead {
  std::string Bytes;
  std::exception_ptr Failure;
};

class HttpContext {
 public:
  virtual ~HttpContext() = default;

  virtual const HttpRequest& Request() const = 0;
  virtual HttpResponse& Response() = 0;

  // Reads the whole body without holding a thread while data is awaited, then calls `next` on a
  // worker thread, unless the request has been aborted by then. An error escaping `next` is
  // answered as the application's unhandled error.
  virtual void ReadBodyAsync(std::function<void(BodyRead)> next) = 0;

  // Runs `work` on a worker thread as ReadBodyAsync runs `next`: not at all when the request
  // has been aborted by then, and an error escaping it answered as the application's.
  virtual void ContinueOnWorker(std::function<void()> work) = 0;

  // Whether the client has closed or reset the connection while the request waits for a worker
  // or runs on one: nobody will read the response, so the work may stop.
  virtual bool RequestAborted() const = 0;

  // Sends Response(); the exchange ends.
  virtual void Complete() = 0;
};

}  // namespace Tavel

#endif  // TAVEL_HTTP_CONTEXT_H_
