/*
 * Binds a request body to the handler. RequestHandler asks TryResolveBodyAsync to check that a
 * body exists and is declared as JSON, pick its encoding from the charset, and read it
 * asynchronously into an Input. Each refusal goes through LogOrThrowExceptionHelper, which logs a
 * debug entry or, in throw mode, raises BadHttpRequestError. When nothing is thrown, the response
 * status is set before done(false, ...). A bound Input goes to a run closure, which the optional
 * admission may call later; run writes the handler's Output as JSON and completes the context.
 */
#include "body_binding.h"

#include <string>

#include "body_encoding.h"
#include "media_type.h"

namespace Tavel {
namespace {

// Each kind of refusal is logged under its own event id and name.
constexpr EventId kRequestBodyIOException{1, "RequestBodyIOException"};
constexpr EventId kInvalidJsonRequestBody{2, "InvalidJsonRequestBody"};
constexpr EventId kImplicitBodyNotProvided{5, "ImplicitBodyNotProvided"};
constexpr EventId kUnexpectedContentType{6, "UnexpectedContentType"};

std::string InvalidJsonMessage(std::string_view parameter_type, std::string_view parameter_name) {
  return "Failed to read parameter \"" + std::string(parameter_type) + " " +
         std::string(parameter_name) + "\" from the request body as JSON.";
}

std::string NoBodyMessage(std::string_view parameter_name) {
  return "Implicit body inferred for parameter \"" + std::string(parameter_name) +
         "\" but no body was provided. Did you mean to use a Service instead?";
}

std::string UnexpectedContentTypeMessage(std::string_view content_type) {
  return "Expected a supported JSON media type but got \"" + std::string(content_type) + "\".";
}

}  // namespace

void LogOrThrowExceptionHelper::RequestBodyIOException(const std::exception_ptr& error) const {
  logger_.LogSummarised(LogLevel::Debug, kRequestBodyIOException,
                        "Reading the request body failed with an IOException.", error);
}

void LogOrThrowExceptionHelper::InvalidJsonRequestBody(std::string_view parameter_type,
                                                       std::string_view parameter_name,
                                                       const std::exception_ptr& error) const {
  std::string message = InvalidJsonMessage(parameter_type, parameter_name);
  // In throw mode the original error is rethrown so that throw_with_nested attaches it as the
  // nested cause of the 400 error; the log call below is then never reached.
  if (should_throw_) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      std::throw_with_nested(BadHttpRequestError(400, message));
    }
  }
  logger_.LogSummarised(LogLevel::Debug, kInvalidJsonRequestBody, message, error);
}

void LogOrThrowExceptionHelper::ImplicitBodyNotProvided(std::string_view parameter_name) const {
  std::string message = NoBodyMessage(parameter_name);
  if (should_throw_) throw BadHttpRequestError(400, message);
  logger_.LogSummarised(LogLevel::Debug, kImplicitBodyNotProvided, message);
}

void LogOrThrowExceptionHelper::UnexpectedJsonContentType(
    std::optional<std::string_view> content_type) const {
  if (should_throw_) {
    // When the header is missing, the thrown message quotes an empty type, while the log entry
    // below says "(none)".
    throw BadHttpRequestError(415, UnexpectedContentTypeMessage(content_type.value_or("")));
  }
  logger_.LogSummarised(LogLevel::Debug, kUnexpectedContentType,
                        UnexpectedContentTypeMessage(content_type.value_or("(none)")));
}

void BodyBinding::RequestHandler(const std::shared_ptr<HttpContext>& context) const {
  TryResolveBodyAsync(
      context, Metadata::TypeInfo<Input>::Name, "i",
      [this, context](bool bound, std::optional<Input> value) {
        // An unbound request already has its status set by TryResolveBodyAsync, so it is only
        // completed, and the handler is never called.
        if (!bound) return context->Complete();
        // The Input is held in a shared_ptr so that every copy of run, including one the admission
        // keeps for later, refers to the same value.
        auto input = std::make_shared<const Input>(std::move(*value));
        auto run = [this, context, input] {
          // The token polls RequestAborted through run's own captured context, which lives as long
          // as this call of run.
          CancellationToken aborted([&context] { return context->RequestAborted(); });
          WriteJsonResponseAsync(context->Response(), handler_(*input, aborted));
          context->Complete();
        };
        // Without an admission the handler runs at once, inside this read callback.
        if (!admission_) return run();
        admission_(*input, context, std::move(run));
      });
}

void BodyBinding::TryResolveBodyAsync(const std::shared_ptr<HttpContext>& context,
                                      std::string_view parameter_type,
                                      std::string_view parameter_name,
                                      std::function<void(bool, std::optional<Input>)> done) const {
  // refuse captures context and done by reference, so it is only usable before done is moved into
  // the read callback below.
  auto refuse = [&context, &done](int status) {
    context->Response().Status = status;
    done(false, std::nullopt);
  };
  const HttpRequest& request = context->Request();
  // In throw mode the helper throws here, and the 400 status below is never set.
  if (!request.HasBody) {
    helper_.ImplicitBodyNotProvided(parameter_name);
    return refuse(400);
  }
  std::optional<std::string_view> content_type = FindHeader(request.Headers, "Content-Type");
  // A Content-Type that is absent or fails to parse counts as not JSON and gets 415.
  std::optional<MediaType> media_type = content_type ? ParseMediaType(*content_type) : std::nullopt;
  if (!media_type || !IsJsonMediaType(*media_type)) {
    helper_.UnexpectedJsonContentType(content_type);
    return refuse(415);
  }
  // FromCharset throws for a charset outside its list before any read starts; this function does
  // not catch that.
  BodyEncoding encoding = BodyEncoding::FromCharset(media_type->Charset);

  // The views are copied into strings and done is moved in, because the read completes after this
  // call returns.
  context->ReadBodyAsync([this, context, encoding, type = std::string(parameter_type),
                          name = std::string(parameter_name),
                          done = std::move(done)](BodyRead body) {
    std::optional<Input> value;
    std::optional<int> refused;
    try {
      // A failed read is rethrown so that it passes through the same catch clauses as decoding and
      // parsing errors.
      if (body.Failure) std::rethrow_exception(body.Failure);
      value = ReadJson<Input>(encoding.ToUtf8(std::move(body.Bytes)));
    } catch (const BadHttpRequestError& error) {
      helper_.RequestBodyIOException(std::current_exception());
      refused = error.StatusCode();
    } catch (const IoError&) {
      helper_.RequestBodyIOException(std::current_exception());
      refused = 400;
    } catch (const JsonError&) {
      helper_.InvalidJsonRequestBody(type, name, std::current_exception());
      refused = 400;
    }
    // A body that parses without error yet yields no value, such as the literal null, is refused
    // as if it were missing.
    if (!refused && !value) {
      helper_.ImplicitBodyNotProvided(name);
      refused = 400;
    }
    if (refused) {
      context->Response().Status = *refused;
      return done(false, std::nullopt);
    }
    done(true, std::move(value));
  });
}

void BodyBinding::WriteJsonResponseAsync(HttpResponse& response, const Output& value) {
  response.SetHeader("Content-Type", "application/json; charset=utf-8");
  response.Body = WriteJson(value);
}

}  // namespace Tavel
