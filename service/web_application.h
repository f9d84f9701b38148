// The application side of the host: routing by method and path, the content-type gate of routes
// that accept JSON bodies, and the answer to an error that escapes a handler.
//
//   Tavel::WebApplication app(/*development=*/false, logger);
//   app.MapGet("/", &Program::HandleIndex);
//   app.MapPost("convert", [&](const auto& context) { binding.RequestHandler(context); },
//               /*accepts_json=*/true);
//   // then serve app.Handle() and app.ReplyToError() through an HttpServer
//
// Paths match without regard to case, percent-decoded, with or without one trailing slash; the
// query is ignored. A path no route has is answered 404, another method on a known path 405
// with an Allow header. A route that accepts JSON answers a request that declares another media
// type, or a Content-Type that is not a media type at all, with 415 and an empty body before its
// handler runs (an absent or empty Content-Type is left to the handler). An escaped error is
// logged with the error, the request's target cut to 256 bytes and a burst of such entries
// summarised, and answered 500 with an empty body; in the development environment the reply
// describes the error and a BadHttpRequestError keeps its own status code.
//
// Thread safety: map the routes first; afterwards Handle() and ReplyToError() serve any number
// of requests at once.
#ifndef TAVEL_WEB_APPLICATION_H_
#define TAVEL_WEB_APPLICATION_H_

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_context.h"
#include "logging.h"

namespace Tavel {

class WebApplication {
 public:
  using Handler = std::function<void(const std::shared_ptr<HttpContext>&)>;

  WebApplication(bool development, Logger logger)
      : development_(development), logger_(std::move(logger)) {}

  void MapGet(std::string_view pattern, Handler handler);
  void MapPost(std::string_view pattern, Handler handler, bool accepts_json);

  void Handle(const std::shared_ptr<HttpContext>& context) const;
  void ReplyToError(const HttpRequest& request, HttpResponse& response,
                    const std::exception_ptr& error) const;

 private:
  struct Route {
    std::string Method;
    std::string Path;  // with its leading slash, without a trailing one
    Handler Serve;
    bool AcceptsJson = false;
  };

  bool development_;
  Logger logger_;
  std::vector<Route> routes_;
};

// The path of a request target, percent-decoded (but for "%2F") and without its query or one
// trailing slash; none for a target that is not a path.
std::optional<std::string> RequestPath(std::string_view target);

}  // namespace Tavel

#endif  // TAVEL_WEB_APPLICATION_H_
