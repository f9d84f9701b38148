/*
 * Tests WebApplication's routing and error reply without a network. FakeContext serves a fixed
 * request and counts Complete calls. RoutingTest maps a GET "/" and a JSON POST "convert" route,
 * runs each RouteCase through Handle and checks that the context completes once, which route
 * served, the status, the Allow header, an empty body and an empty log. ErrorReplyTest calls
 * ReplyToError on a fresh application logging into a string stream and checks both reply and log
 * text, in production and in development.
 */
#include "web_application.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "errors.h"

namespace Tavel {
namespace {

// An exchange without a network: the body is given, the response kept.
class FakeContext : public HttpContext {
 public:
  explicit FakeContext(HttpRequest request) : request_(std::move(request)) {}
  const HttpRequest& Request() const override { return request_; }
  HttpResponse& Response() override { return response_; }
  // The body arrives at once and worker work runs inline, so everything a route does finishes
  // inside Handle.
  void ReadBodyAsync(std::function<void(BodyRead)> next) override { next(BodyRead{"", {}}); }
  void ContinueOnWorker(std::function<void()> work) override { work(); }
  bool RequestAborted() const override { return false; }
  // Counting catches a path that completes twice or never.
  void Complete() override { ++completions; }

  int completions = 0;

 private:
  HttpRequest request_;
  HttpResponse response_;
};

struct RouteCase {
  std::string method;
  std::string target;
  std::optional<std::string> content_type;
  // A case with 0 is compared with 200, which the response must carry when the handler sets no
  // status.
  int status;          // 0: the named route served it
  std::string served;  // the route that served it
  std::string allow = "";
};

// Names each case in test output by method, target and content type, "-" when it has none.
void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.method << ' ' << c.target << ' ' << c.content_type.value_or("-");
}

class RoutingTest : public testing::TestWithParam<RouteCase> {};

TEST_P(RoutingTest, RoutesByMethodPathAndContentType) {
  const RouteCase& c = GetParam();
  std::ostringstream log;
  WebApplication app(false, LoggerFactory({}, std::make_shared<spdlog::sinks::ostream_sink_mt>(log))
                                .CreateLogger("Tavel.Server"));
  std::string served;
  app.MapGet("/", [&](const auto& context) {
    served = "index";
    context->Complete();
  });
  app.MapPost(
      "convert",
      [&](const auto& context) {
        served = "convert";
        context->Complete();
      },
      /*accepts_json=*/true);
  HttpRequest request{c.method, c.target, {}, true};
  // The header is added only when the case has one, so an absent Content-Type is tested apart from
  // an empty one.
  if (c.content_type) request.Headers.emplace_back("Content-Type", *c.content_type);
  auto context = std::make_shared<FakeContext>(request);
  app.Handle(context);
  EXPECT_EQ(context->completions, 1);
  EXPECT_EQ(served, c.served);
  EXPECT_EQ(context->Response().Status, c.status == 0 ? 200 : c.status);
  EXPECT_EQ(FindHeader(context->Response().Headers, "Allow").value_or(""), c.allow);
  EXPECT_EQ(context->Response().Body, "");
  // Routing decisions, refusals included, write nothing to the log.
  EXPECT_EQ(log.str(), "");
}

// "application/ld+json; charset=x" counts as JSON while "application/json;;;=" does not parse and
// gets 415; HEAD gets 405 because only GET is mapped on "/"; "/convert%2F" keeps its encoded slash
// and finds no route.
INSTANTIATE_TEST_SUITE_P(
    Requests, RoutingTest,
    testing::Values(RouteCase{"GET", "/", std::nullopt, 0, "index"},
                    RouteCase{"GET", "/?x=1", std::nullopt, 0, "index"},
                    RouteCase{"GET", "http://host:5000/", std::nullopt, 0, "index"},
                    RouteCase{"POST", "/convert", "application/json", 0, "convert"},
                    RouteCase{"POST", "/Convert/", "application/json", 0, "convert"},
                    RouteCase{"POST", "/%63onvert?x", "application/json", 0, "convert"},
                    RouteCase{"POST", "/convert", std::nullopt, 0, "convert"},
                    RouteCase{"POST", "/convert", "", 0, "convert"},
                    RouteCase{"POST", "/convert", "application/ld+json; charset=x", 0, "convert"},
                    RouteCase{"POST", "/convert", "text/plain", 415, ""},
                    RouteCase{"POST", "/convert", "application/json;;;=", 415, ""},
                    RouteCase{"POST", "/convert", "json", 415, ""},
                    RouteCase{"GET", "/convert", std::nullopt, 405, "", "POST"},
                    RouteCase{"PUT", "/", std::nullopt, 405, "", "GET"},
                    RouteCase{"HEAD", "/", std::nullopt, 405, "", "GET"},
                    RouteCase{"GET", "/index.html", std::nullopt, 404, ""},
                    RouteCase{"POST", "/convert/x", "application/json", 404, ""},
                    RouteCase{"POST", "/convert%2F", "application/json", 404, ""},
                    RouteCase{"GET", "/%zz", std::nullopt, 400, ""},
                    RouteCase{"GET", "*", std::nullopt, 400, ""}));

class ErrorReplyTest : public testing::Test {
 protected:
  // Each call builds its own application, but all of them write to log_, so a test's log holds
  // every reply it made.
  HttpResponse Reply(bool development, std::exception_ptr error) {
    WebApplication app(development,
                       LoggerFactory({}, std::make_shared<spdlog::sinks::ostream_sink_mt>(log_))
                           .CreateLogger("Tavel.Server"));
    HttpResponse response;
    app.ReplyToError(HttpRequest{"POST", "/convert", {}, true}, response, error);
    return response;
  }

  std::ostringstream log_;
};

TEST_F(ErrorReplyTest, ProductionAnswers500WithoutDetails) {
  HttpResponse response = Reply(false, std::make_exception_ptr(BadHttpRequestError(415, "secret")));
  EXPECT_EQ(response.Status, 500);
  EXPECT_TRUE(response.Headers.empty());
  EXPECT_EQ(response.Body, "");
  // The entry is written as "fail: Category[13]" with the message and the error's description on
  // lines indented by six spaces, the shape ParseLog reads.
  EXPECT_EQ(log_.str(),
            "fail: Tavel.Server[13]\n"
            "      An unhandled exception was thrown by the application while serving POST "
            "/convert.\n"
            "      Tavel::BadHttpRequestError: secret\n");
}

TEST_F(ErrorReplyTest, DevelopmentDescribesTheErrorAndKeepsBadRequestStatus) {
  HttpResponse bad = Reply(true, std::make_exception_ptr(BadHttpRequestError(415, "why")));
  // In development a BadHttpRequestError keeps its own status, here 415, and the body describes
  // it.
  EXPECT_EQ(bad.Status, 415);
  EXPECT_EQ(FindHeader(bad.Headers, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(bad.Body, "Tavel::BadHttpRequestError: why\n");
  HttpResponse other = Reply(true, std::make_exception_ptr(Lexana::ArgumentNullError("Text")));
  // Another error type stays 500 in development while the body still describes it.
  EXPECT_EQ(other.Status, 500);
  EXPECT_EQ(other.Body, "Lexana::ArgumentNullError: Value cannot be null. (Parameter 'Text')\n");
}

}  // namespace
}  // namespace Tavel
