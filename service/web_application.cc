/*
 * Routes requests for the host. MapGet and MapPost append routes whose paths RoutePath normalises;
 * Handle normalises the request target with RequestPath the same way and scans routes_ in the
 * order they were mapped, collecting other methods on a matching path for an Allow header.
 * ReplyToError logs an escaped error and fills a 500 reply, adding details only in development.
 */
#include "web_application.h"

#include <optional>

#include "ascii_case.h"
#include "log_text.h"
#include "media_type.h"

namespace Tavel {
namespace {

constexpr EventId kApplicationError{13, "ApplicationError"};
// The most of a request's method and target that the log shows.
constexpr std::size_t kMaxLoggedRequest = 256;

// Shapes a pattern the way RequestPath shapes a target: "convert" and "/convert/" both become
// "/convert", while "/" stays "/".
std::string RoutePath(std::string_view pattern) {
  std::string path(pattern);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// Returns -1 for a non-hex character, which makes RequestPath reject the target.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> RequestPath(std::string_view target) {
  // The query and fragment are cut before decoding, so an encoded "%3F" stays in the path.
  target = target.substr(0, target.find_first_of("?#"));
  // The absolute form, "http://host/path", names the path after the authority.
  if (std::size_t scheme = target.find("://");
      scheme != std::string_view::npos && !target.starts_with('/')) {
    std::size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  // A target such as "*" is not a path, and Handle answers it with 400.
  if (!target.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path += target[i];
      continue;
    }
    // Two characters must follow '%': "/%2" is rejected.
    if (i + 2 >= target.size()) return std::nullopt;
    int high = HexValue(target[i + 1]);
    int low = HexValue(target[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%63" gives 6 * 16 + 3 = 99, 'c', so "/%63onvert" matches "/convert".
    char decoded = static_cast<char>(high * 16 + low);
    // An encoded slash stays part of its segment.
    if (decoded == '/') {
      path.append(target.substr(i, 3));
    } else {
      path += decoded;
    }
    i += 2;
  }
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

void WebApplication::MapGet(std::string_view pattern, Handler handler) {
  routes_.push_back({"GET", RoutePath(pattern), std::move(handler), false});
}

void WebApplication::MapPost(std::string_view pattern, Handler handler, bool accepts_json) {
  routes_.push_back({"POST", RoutePath(pattern), std::move(handler), accepts_json});
}

void WebApplication::Handle(const std::shared_ptr<HttpContext>& context) const {
  const HttpRequest& request = context->Request();
  std::optional<std::string> path = RequestPath(request.Target);
  if (!path) {
    context->Response().Status = 400;
    return context->Complete();
  }
  std::string allowed;
  for (const Route& route : routes_) {
    // The first route with the same path and method serves; e.g. GET "/convert" matches only the
    // POST route and ends as 405 with "Allow: POST".
    if (!EqualsIgnoringCase(route.Path, *path)) continue;
    if (route.Method != request.Method) {
      allowed += (allowed.empty() ? "" : ", ") + route.Method;
      continue;
    }
    if (route.AcceptsJson) {
      std::optional<std::string_view> content_type = FindHeader(request.Headers, "Content-Type");
      // An absent or empty Content-Type passes through to the handler; a value that does not parse
      // or names a non-JSON type is refused with 415.
      if (content_type && !content_type->empty()) {
        std::optional<MediaType> type = ParseMediaType(*content_type);
        if (!type || !IsJsonMediaType(*type)) {
          context->Response().Status = 415;
          return context->Complete();
        }
      }
    }
    // From here the handler, not Handle, completes the context.
    return route.Serve(context);
  }
  if (!allowed.empty()) {
    context->Response().Status = 405;
    context->Response().SetHeader("Allow", allowed);
  } else {
    context->Response().Status = 404;
  }
  context->Complete();
}

void WebApplication::ReplyToError(const HttpRequest& request, HttpResponse& response,
                                  const std::exception_ptr& error) const {
  logger_.LogSummarised(LogLevel::Error, kApplicationError,
                        "An unhandled exception was thrown by the application while serving " +
                            LogText(request.Method + " " + request.Target, kMaxLoggedRequest) + ".",
                        error);
  response.Status = 500;
  // Outside development the reply stays 500, without headers or body, whatever the error was.
  if (!development_) return;
  try {
    // Rethrown only to test its type; any error other than BadHttpRequestError keeps 500.
    std::rethrow_exception(error);
  } catch (const BadHttpRequestError& bad_request) {
    response.Status = bad_request.StatusCode();
  } catch (...) {
  }
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.Body = DescribeError(error) + "\n";
}

}  // namespace Tavel
