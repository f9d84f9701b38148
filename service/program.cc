/*
 * Starts the service. It reads the configuration, sets the log levels from it, builds the
 * conversion endpoint with a gate for requests that hold a long line, maps the routes, listens on
 * the configured addresses and serves until shutdown. A conversion splits the text at the
 * separator the text uses, converts the lines and joins them again with that separator.
 */
#include "program.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ascii_case.h"
#include "body_binding.h"
#include "configuration.h"
#include "core.h"
#include "errors.h"
#include "http_server.h"
#include "index_page.h"
#include "listen_urls.h"
#include "logging.h"
#include "long_line_admission.h"
#include "thread_pool.h"
#include "web_application.h"

namespace Tavel {
namespace {

constexpr EventId kListening{14, "ListeningOnAddress"};
constexpr EventId kLifetime{0, ""};
constexpr EventId kStartFailed{11, "HostingStartupFailed"};

// Each child of Logging:LogLevel names a category prefix, and "Default" in any case sets the
// default. An unknown level name throws, naming both the value and the category.
LogLevelRules LogRulesFrom(const Configuration& config) {
  LogLevelRules rules;
  for (const auto& [category, value] : config.Children("Logging:LogLevel")) {
    std::optional<LogLevel> level = ParseLogLevel(value);
    if (!level) {
      throw Lexana::InvalidOperationError("Configuration value '" + value + "' for category '" +
                                          category + "' is not supported.");
    }
    if (EqualsIgnoringCase(category, "Default")) {
      rules.Default = *level;
    } else {
      rules.Categories.emplace_back(category, *level);
    }
  }
  return rules;
}

// Any "\r\n" in the text decides first, else any "\n". A text with neither gets "\r", which also
// covers a single line. Mixed text such as "a\r\nb\nc" splits only at the "\r\n", so "b\nc" stays
// one line.
std::u16string_view LineSeparator(std::u16string_view text) {
  if (text.find(u"\r\n") != std::u16string_view::npos) return u"\r\n";
  if (text.find(u'\n') != std::u16string_view::npos) return u"\n";
  return u"\r";
}

// The pieces of `text` between the separators, empty ones included.
std::vector<std::u16string_view> SplitLines(std::u16string_view text,
                                            std::u16string_view separator) {
  std::vector<std::u16string_view> lines;
  // When no separator is left, substr with npos takes the rest, so the list is never empty: ""
  // gives one empty line, and "a\n" gives "a" and an empty line.
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::u16string_view::npos) return lines;
    start = end + separator.size();
  }
}

bool HoldsLongLine(std::u16string_view text) {
  return std::ranges::any_of(SplitLines(text, LineSeparator(text)),
                             [](auto line) { return line.size() >= Core::kLongLineUnits; });
}

}  // namespace

int Program::Main(const char* const* environment) {
  Configuration config = Configuration::Load(std::filesystem::current_path(), environment);
  // Declared before everything that logs, so it is destroyed after the server, the application and
  // the binding, and its flush takes in what they logged.
  LoggerFactory loggers(LogRulesFrom(config));
  Logger lifetime = loggers.CreateLogger("Tavel.Hosting.Lifetime");
  Logger server_logger = loggers.CreateLogger("Tavel.Server");
  // Requests with a long line run on at most half of the workers, so that short ones keep
  // flowing; the others wait for a slot without holding a worker.
  LongLineAdmission long_lines(
      LongLineAdmission::SlotsFor(Velko::ThreadPool::Shared().ThreadCount()));
  BodyBinding binding(
      LogOrThrowExceptionHelper(loggers.CreateLogger("Tavel.RequestBinding"),
                                config.IsDevelopment()),
      &Program::HandleConvert,
      [&long_lines](const Input& i, const std::shared_ptr<HttpContext>& context,
                    std::function<void()> run) {
        // Without text, or without a long line, the work runs at once on this thread.
        if (!i.Text || !HoldsLongLine(*i.Text)) return run();
        // The parked callback holds the context and the work. The slot is held by the
        // continuation, so it frees once the last copy of that continuation is gone, whether it
        // ran or was dropped.
        long_lines.Enter([context, run = std::move(run)](LongLineAdmission::Slot slot) {
          context->ContinueOnWorker([slot, run] { run(); });
        });
      });
  WebApplication app(config.IsDevelopment(), server_logger);
  MapRoutes(app, binding);
  HttpServer server(
      [&app](std::shared_ptr<HttpContext> context) { app.Handle(context); },
      [&app](const HttpRequest& request, HttpResponse& response, std::exception_ptr error) {
        app.ReplyToError(request, response, error);
      },
      [](std::function<void()> work) { Velko::ThreadPool::Shared().Run(std::move(work)); },
      server_logger);

  std::vector<std::string> addresses;
  try {
    std::string urls = config.Get("urls").value_or("");
    // An empty setting, like a missing one, means the default address.
    if (urls.find_first_not_of(" \t") == std::string::npos) urls = kDefaultUrls;
    addresses = server.Listen(ParseUrls(urls));
  } catch (...) {
    loggers.CreateLogger("Tavel.Hosting")
        .Log(LogLevel::Critical, kStartFailed, "Hosting failed to start", std::current_exception());
    throw;
  }
  for (const std::string& address : addresses) {
    lifetime.Log(LogLevel::Information, kListening, "Now listening on: " + address);
  }
  lifetime.Log(LogLevel::Information, kLifetime, "Application started. Press Ctrl+C to shut down.");
  lifetime.Log(LogLevel::Information, kLifetime,
               "Hosting environment: " + config.EnvironmentName());
  lifetime.Log(LogLevel::Information, kLifetime,
               "Content root path: " + config.ContentRoot().string());
  // The callback logs the shutdown message, and Main returns 0 once Run returns.
  server.Run([&lifetime] {
    lifetime.Log(LogLevel::Information, kLifetime, "Application is shutting down...");
  });
  return 0;
}

void Program::MapRoutes(WebApplication& app, const BodyBinding& binding) {
  app.MapGet("/", &Program::HandleIndex);
  app.MapPost(
      "convert", [&binding](const auto& context) { binding.RequestHandler(context); },
      /*accepts_json=*/true);
}

void Program::HandleIndex(const std::shared_ptr<HttpContext>& context) {
  HttpResponse& response = context->Response();
  response.SetHeader("Content-Type", "text/html");
  response.Body = IndexPage;
  context->Complete();
}

Output Program::HandleConvert(const Input& i, const CancellationToken& aborted) {
  // A request without text is rejected with an argument-null error naming Text.
  if (!i.Text) throw Lexana::ArgumentNullError("Text");
  std::u16string_view text = *i.Text;
  std::u16string_view separator = LineSeparator(text);
  std::vector<std::u16string> lines;
  for (std::u16string_view line : SplitLines(text, separator)) lines.emplace_back(line);
  Output output;
  output.Code = Core::Convert(lines, i.Prefix, i.Postfix, i.Lyric, aborted);
  // SplitLines returns at least one line, so lines.size() - 1 cannot wrap. For lines of 2, 0 and 5
  // units joined by "\r\n", the size is 2*2 + 7 = 11.
  std::size_t size = separator.size() * (lines.size() - 1);
  for (const std::u16string& line : lines) size += line.size();
  std::u16string joined;
  // Made once at its size: grown step by step, a long reply would be copied several times.
  joined.reserve(size);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) joined += separator;
    joined += lines[k];
  }
  output.Text = std::move(joined);
  return output;
}

}  // namespace Tavel
