// The binding of a JSON request body to a handler's `Input` and of its `Output` to the reply.
//
//   Tavel::BodyBinding binding(Tavel::LogOrThrowExceptionHelper(logger, development),
//                              &Program::HandleConvert);
//   binding.RequestHandler(context);   // reads the body, calls the handler, writes the reply
//
// A refused body (none, not declared as JSON, malformed, or the literal null) is answered with
// its status code and an empty body and logged at debug level; in throw mode (the development
// environment) it is raised as a BadHttpRequestError that carries the status code instead. A
// failure while the body is read is always logged. A charset that names no encoding, and any
// failure of the handler, are left to the host's error handling.
//
// Thread safety: a binding is immutable once made and serves concurrent requests.
#ifndef TAVEL_BODY_BINDING_H_
#define TAVEL_BODY_BINDING_H_

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "cancellation.h"
#include "http_context.h"
#include "json_contract.h"
#include "logging.h"

namespace Tavel {

// Reports a refused body: a debug entry, or in throw mode a BadHttpRequestError.
class LogOrThrowExceptionHelper {
 public:
  LogOrThrowExceptionHelper(Logger logger, bool should_throw)
      : logger_(std::move(logger)), should_throw_(should_throw) {}

  // Logged in both modes.
  void RequestBodyIOException(const std::exception_ptr& error) const;
  void InvalidJsonRequestBody(std::string_view parameter_type, std::string_view parameter_name,
                              const std::exception_ptr& error) const;
  void ImplicitBodyNotProvided(std::string_view parameter_name) const;
  // `content_type` is none when the request has no Content-Type header.
  void UnexpectedJsonContentType(std::optional<std::string_view> content_type) const;

 private:
  Logger logger_;
  bool should_throw_;
};

class BodyBinding {
 public:
  // Called with the bound Input and a token cancelled once the client has gone.
  using Handler = std::function<Output(const Input&, const CancellationToken&)>;
  // Decides when a bound request goes to the handler: calls `run` at once, or keeps it, holding
  // no thread, and later passes it to the context's ContinueOnWorker().
  using Admission = std::function<void(const Input&, const std::shared_ptr<HttpContext>&,
                                       std::function<void()> run)>;

  // Without an admission every bound request goes to the handler at once.
  BodyBinding(LogOrThrowExceptionHelper helper, Handler handler, Admission admission = nullptr)
      : helper_(std::move(helper)),
        handler_(std::move(handler)),
        admission_(std::move(admission)) {}

  // Serves one request: binds the body, calls the handler on a worker once the admission lets
  // it, writes its Output.
  void RequestHandler(const std::shared_ptr<HttpContext>& context) const;

  // Reads the body of `context` as an Input and calls `done` with whether it was bound and the
  // value; when it was not, the response's status code is set. Throws, or passes to `done`'s
  // caller, what the host has to answer.
  void TryResolveBodyAsync(const std::shared_ptr<HttpContext>& context,
                           std::string_view parameter_type, std::string_view parameter_name,
                           std::function<void(bool, std::optional<Input>)> done) const;

  // Sets the JSON content type and writes `value` as the reply body.
  static void WriteJsonResponseAsync(HttpResponse& response, const Output& value);

 private:
  LogOrThrowExceptionHelper helper_;
  Handler handler_;
  Admission admission_;
};

}  // namespace Tavel

#endif  // TAVEL_BODY_BINDING_H_
