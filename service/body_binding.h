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
  using Handler = std::function<Output(const Input&)>;

  BodyBinding(LogOrThrowExceptionHelper helper, Handler handler)
      : helper_(std::move(helper)), handler_(std::move(handler)) {}

  // Serves one request: binds the body, calls the handler on a worker, writes its Output.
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
};

}  // namespace Tavel

#endif  // TAVEL_BODY_BINDING_H_
