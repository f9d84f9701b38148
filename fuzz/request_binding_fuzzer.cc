// Fuzz target: a POST to "/convert" with the Content-Type and body of the input, served by the
// routing, the content-type gate and the JSON body binding as the host serves it, without a
// network. The first byte picks the environment (development or production), whether there is a
// Content-Type header, whether the request says it has a body even when the body is empty (a
// chunked body without data), a failure of the body's reading, and the handler: the service's
// own, or one that answers the bound text, so that any text bound must come back unchanged.
//
// The reply must be one of the binding's statuses, empty when refused outside development, and
// a 200 must carry JSON; 500 comes only from a charset that names no encoding, or from the
// service's handler for a missing text or one holding U+FFFF. The service's 200 counts the "()"
// of its text and keeps the request's whitespace and line ends. The JSON reader, on the raw
// body, may fail with JsonError only.
//
// Needs TMPDIR to name a directory of its own: the service's handler unpacks the built-in
// dictionary there.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "body_binding.h"
#include "body_encoding.h"
#include "core.h"
#include "fuzz_input.h"
#include "json_contract.h"
#include "media_type.h"
#include "program.h"
#include "service_host.h"
#include "web_application.h"

namespace {

using namespace Tavel;

// One exchange without a network: the body is given; an error that escapes the application is
// answered by it, as the server does.
class FuzzedExchange final : public HttpContext {
 public:
  FuzzedExchange(const WebApplication& app, HttpRequest request, BodyRead body)
      : app_(app), request_(std::move(request)), body_(std::move(body)) {}

  const HttpRequest& Request() const override { return request_; }
  HttpResponse& Response() override { return response_; }
  void ReadBodyAsync(std::function<void(BodyRead)> next) override {
    if (body_read_) Fuzz::Fail("the body was asked for twice");
    body_read_ = true;
    Guarded([&] { next(std::move(body_)); });
  }
  void ContinueOnWorker(std::function<void()> work) override { Guarded(work); }
  bool RequestAborted() const override { return false; }
  void Complete() override { ++completions_; }

  void Guarded(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      if (completions_ > 0) return;
      response_ = HttpResponse();
      app_.ReplyToError(request_, response_, std::current_exception());
      Complete();
    }
  }

  int Completions() const { return completions_; }

 private:
  const WebApplication& app_;
  HttpRequest request_;
  HttpResponse response_;
  BodyRead body_;
  bool body_read_ = false;
  int completions_ = 0;
};

Output Echo(const Input& i, const CancellationToken&) { return Output{.Code = 7, .Text = i.Text}; }

const Fuzz::ServiceHost& HostFor(bool development, bool service_handler) {
  using Fuzz::ServiceHost;
  static const std::unique_ptr<ServiceHost> hosts[2][2] = {
      {std::make_unique<ServiceHost>(false, Echo),
       std::make_unique<ServiceHost>(false, &Program::HandleConvert)},
      {std::make_unique<ServiceHost>(true, Echo),
       std::make_unique<ServiceHost>(true, &Program::HandleConvert)}};
  return *hosts[development][service_handler];
}

// Whether the charset of the Content-Type names no encoding, which is left to the host (500).
bool NamesNoEncoding(const std::optional<std::string>& content_type) {
  std::optional<MediaType> type = content_type ? ParseMediaType(*content_type) : std::nullopt;
  if (!type) return false;
  try {
    BodyEncoding::FromCharset(type->Charset);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// The Input that the body binds to; throws when it binds to none.
std::optional<Input> Bind(const std::string& content_type, const std::string& body) {
  return ReadJson<Input>(
      BodyEncoding::FromCharset(ParseMediaType(content_type)->Charset).ToUtf8(body));
}

std::exception_ptr BodyFailure(int kind) {
  switch (kind) {
    case 1:
      return std::make_exception_ptr(IoError("the connection was reset"));
    case 2:
      return std::make_exception_ptr(BadHttpRequestError(413, "Request body too large."));
    case 3:
      return std::make_exception_ptr(BadHttpRequestError(408, "Reading timed out."));
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::FuzzInput input(data, size);
  const uint8_t options = input.TakeByte();
  const bool development = options & 1;
  const bool service_handler = options & 8;
  std::optional<std::string> content_type;
  std::string_view type_bytes = input.TakeSized();
  if (options & 2) content_type = std::string(type_bytes);
  const std::string body(input.TakeRest());

  try {
    ReadJson<Input>(body);
  } catch (const JsonError&) {
  }

  const WebApplication& app = HostFor(development, service_handler).App();
  HttpRequest request;
  request.Method = "POST";
  request.Target = "/convert";
  if (content_type) request.Headers.emplace_back("Content-Type", *content_type);
  request.HasBody = !body.empty() || (options & 4);
  auto exchange = std::make_shared<FuzzedExchange>(app, std::move(request),
                                                   BodyRead{body, BodyFailure((options >> 4) & 3)});
  exchange->Guarded([&] { app.Handle(exchange); });

  const HttpResponse& response = exchange->Response();
  const std::string what = "status " + std::to_string(response.Status) + " for the body \"" +
                           body.substr(0, 200) + "\" of type \"" + content_type.value_or("(none)") +
                           "\", options " + std::to_string(options);
  if (exchange->Completions() != 1) {
    Fuzz::Fail(what + ": completed " + std::to_string(exchange->Completions()) + " times");
  }
  static const std::set<int> kStatuses = {200, 400, 408, 413, 415, 500};
  if (!kStatuses.contains(response.Status)) Fuzz::Fail(what + ": not a status of the binding");
  if (response.Status == 500 && !NamesNoEncoding(content_type)) {
    // Only the service's handler fails, and only for a missing text or one holding U+FFFF.
    if (!content_type) Fuzz::Fail(what + ": a failure without a body");
    std::optional<Input> bound = Bind(*content_type, body);
    if (!service_handler || (bound->Text && bound->Text->find(u'\uFFFF') == std::u16string::npos)) {
      Fuzz::Fail(what + ": a failure");
    }
  }
  if (response.Status != 200) {
    if (!development && !response.Body.empty()) Fuzz::Fail(what + ": a refusal with a body");
    return 0;
  }
  if (FindHeader(response.Headers, "Content-Type") != "application/json; charset=utf-8") {
    Fuzz::Fail(what + ": a reply without the JSON content type");
  }
  std::optional<int32_t> code;
  std::optional<std::u16string> text;
  try {
    bool is_object =
        ReadJsonObject(response.Body, [&](std::string_view name, const JsonValue& value) {
          if (name == "Code") ReadJsonValue(value, code.emplace(), "Code");
          if (name == "Text") ReadJsonValue(value, text, "Text");
        });
    if (!is_object) Fuzz::Fail(what + ": the reply is null");
  } catch (const JsonError& error) {
    Fuzz::Fail(what + ": the reply " + response.Body + " is not JSON: " + error.what());
  }
  std::optional<Input> bound = Bind(*content_type, body);
  if (!service_handler) {
    // The echo answers the bound text.
    if (text != bound->Text) Fuzz::Fail(what + ": the text changed on its way back");
    return 0;
  }
  if (!code || !text || *code != Core::CountSubString(*text, u"()")) {
    Fuzz::Fail(what + ": the reply " + response.Body + " does not count its empty readings");
  }
  // Lines are split and joined at the same separator, and whitespace stays in place.
  for (char16_t c : {u' ', u'\t', u'\n', u'\v', u'\r'}) {
    if (std::ranges::count(*bound->Text, c) != std::ranges::count(*text, c)) {
      Fuzz::Fail(what + ": the reply " + response.Body + " has other whitespace than the text");
    }
  }
  return 0;
}
