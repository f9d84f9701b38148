#include "http_server.h"

#include <sys/socket.h>

// GCC 12 in C++20 mode needs <utility> before any Asio header (std::exchange).
#include <utility>
//
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <ctime>
#include <limits>
#include <list>
#include <optional>
#include <thread>

#include "ascii_case.h"
#include "cancellation.h"
#include "connection_registry.h"
#include "in_flight_budget.h"
#include "request_framing.h"

namespace Tavel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How long a closing connection keeps reading what the client still sends, so that the kernel
// does not reset the connection before the client has read the reply.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The most a read takes from the socket at once, as Beast's own reads.
constexpr std::size_t kReadSize = 64 * 1024;
// The pause after a failed accept, doubled after each failure in a row up to the most.
constexpr std::chrono::milliseconds kFirstAcceptDelay{10};
constexpr std::chrono::milliseconds kMostAcceptDelay{1000};

constexpr EventId kWorkDropped{40, "RequestWorkDropped"};
constexpr EventId kRequestAbandoned{41, "RequestAbandoned"};
constexpr EventId kReplyAbandoned{42, "ReplyAbandoned"};

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(text, length);
}

std::string EndpointText(const tcp::endpoint& endpoint) {
  std::string address = endpoint.address().to_string();
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return "http://" + address + ":" + std::to_string(endpoint.port());
}

// The failure of a body read, as the application sees it.
std::exception_ptr BodyFailure(const beast::error_code& ec, std::size_t limit) {
  if (ec == http::error::header_limit) {
    return std::make_exception_ptr(BadHttpRequestError(431, "Request trailers too large."));
  }
  if (ec == http::error::body_limit) {
    return std::make_exception_ptr(
        BadHttpRequestError(413, "Request body too large. The max request body size is " +
                                     std::to_string(limit) + " bytes."));
  }
  if (ec == beast::error::timeout) {
    return std::make_exception_ptr(BadHttpRequestError(
        408, "Reading the request body timed out due to data arriving too slowly."));
  }
  if (ec == http::error::partial_message || ec == http::error::end_of_stream ||
      ec == asio::error::eof) {
    return std::make_exception_ptr(BadHttpRequestError(400, "Unexpected end of request content."));
  }
  if (ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
    return std::make_exception_ptr(
        BadHttpRequestError(400, "The request body is malformed: " + ec.message() + "."));
  }
  return std::make_exception_ptr(IoError("Reading the request body failed: " + ec.message() + "."));
}

class Session;

// One listening socket, with the timer of its pause after a failed accept.
struct Listener {
  explicit Listener(const asio::strand<asio::io_context::executor_type>& control)
      : Acceptor(control), Retry(control) {}
  tcp::acceptor Acceptor;
  asio::steady_timer Retry;
};

}  // namespace

class HttpServerImpl : public std::enable_shared_from_this<HttpServerImpl> {
 public:
  using Handler = HttpServer::Handler;
  using ErrorReply = HttpServer::ErrorReply;
  using Dispatch = HttpServer::Dispatch;

  using Registry = ConnectionRegistry<Session>;

  HttpServerImpl(Handler handler, ErrorReply error_reply, Dispatch run_on_worker, Logger logger,
                 HttpLimits limits)
      : handler_(std::move(handler)),
        error_reply_(std::move(error_reply)),
        run_on_worker_(std::move(run_on_worker)),
        logger_(std::move(logger)),
        limits_(limits),
        framing_(limits.MaxHeaderBytes),
        in_flight_(limits.MaxInFlightBytes, limits.ReplyGrace,
                   [this](InFlightBudget::Clock::time_point when) { SweepAt(when); }),
        registry_(ConnectionCapacity(RaiseDescriptorLimit(), limits.DescriptorReserve)) {}

  std::vector<std::string> Listen(const std::vector<ListenUrl>& urls);
  void Run(std::function<void()> on_stopping);
  void Stop() {
    asio::post(control_, [self = shared_from_this()] { self->BeginStop(); });
  }

  void MarkIdle(Registry::Key key) {
    if (registry_.MarkIdle(key)) ResumeAccepting();
  }
  void MarkBusy(Registry::Key key) { registry_.MarkBusy(key); }
  void Forget(Registry::Key key) {
    if (registry_.Remove(key)) ResumeAccepting();
    // The last connection is gone: nothing is left for the shutdown timeout to wait for.
    if (stopping_ && registry_.Empty()) {
      asio::post(control_, [this] {
        shutdown_timer_.cancel();
        StopSweeping();
      });
    }
  }

  asio::io_context& Context() { return ioc_; }
  bool Stopping() const { return stopping_; }
  const HttpLimits& Limits() const { return limits_; }
  const RequestFraming& Framing() const { return framing_; }
  InFlightBudget& InFlight() { return in_flight_; }
  const Handler& Handle() const { return handler_; }
  const ErrorReply& Reply() const { return error_reply_; }
  const Dispatch& RunOnWorker() const { return run_on_worker_; }
  const Logger& Log() const { return logger_; }

 private:
  bool Bind(const tcp::endpoint& endpoint, bool dual_stack, beast::error_code& ec);
  void Accept(Listener& listener);
  void OnAcceptFailed(Listener& listener, const beast::error_code& ec);
  void ResumeAccepting();
  void BeginStop();
  void SweepAt(InFlightBudget::Clock::time_point when);
  // On control_: nothing is left for a sweep of the in-flight budget to make room for.
  void StopSweeping() {
    sweep_timer_.cancel();
    sweep_waits_ = false;
  }

  Handler handler_;
  ErrorReply error_reply_;
  Dispatch run_on_worker_;
  Logger logger_;
  HttpLimits limits_;
  RequestFraming framing_;
  InFlightBudget in_flight_;

  // Network I/O runs on a few threads; each connection keeps to its own strand, and the
  // acceptors, the signals and the stop to this one.
  const unsigned io_threads_ = std::max(1u, std::thread::hardware_concurrency() / 4);
  asio::io_context ioc_{static_cast<int>(io_threads_)};
  asio::strand<asio::io_context::executor_type> control_ = asio::make_strand(ioc_);
  asio::signal_set signals_{control_, SIGINT, SIGTERM};
  std::list<Listener> listeners_;
  std::function<void()> on_stopping_;
  std::atomic<bool> stopping_{false};
  asio::steady_timer shutdown_timer_{control_};
  asio::steady_timer sweep_timer_{control_};  // of the in-flight budget
  bool sweep_waits_ = false;                  // on control_
  Registry registry_;
  std::chrono::milliseconds accept_delay_{0};  // on control_: after the last failed accept
  std::vector<Listener*> paused_;              // on control_: waiting for room for a connection
};

namespace {

enum class BodyState { kUnread, kRead, kBroken };

// One request of a connection, handed to the application.
class Exchange final : public HttpContext, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<Session> session, HttpRequest request,
           asio::executor_work_guard<asio::io_context::executor_type> guard)
      : session_(std::move(session)), request_(std::move(request)), guard_(std::move(guard)) {}

  const HttpRequest& Request() const override { return request_; }
  HttpResponse& Response() override { return response_; }
  void ReadBodyAsync(std::function<void(BodyRead)> next) override;
  void ContinueOnWorker(std::function<void()> work) override;
  bool RequestAborted() const override { return aborted_; }
  void Complete() override;

  // Answers an error that escaped the application, unless a response is already on its way or
  // the error is the work giving up because the client has gone.
  void Fail(std::exception_ptr error);

  BodyState Body() const { return body_; }
  void SetBody(BodyState state) { body_ = state; }
  void Release() { guard_.reset(); }
  void Abort() { aborted_ = true; }

  ~Exchange() override;
  // Counts `bytes` for this exchange in the server's in-flight budget in place of what it counted.
  void Budget(std::size_t bytes);
  // The budget has admitted a reservation of `bytes` for this exchange.
  void Reserved(std::size_t bytes) { budgeted_ = bytes; }
  // What the exchange counted is now its reply of `bytes`, which the budget may abandon.
  void BudgetReply(std::size_t bytes);
  // On the connection's strand, once the reply's write has ended.
  bool Replied() const { return replied_; }
  void SetReplied() { replied_ = true; }

 private:
  std::shared_ptr<Session> session_;
  HttpRequest request_;
  HttpResponse response_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;  // keeps Run() going
  std::atomic<bool> completed_{false};
  std::atomic<bool> aborted_{false};
  BodyState body_ = BodyState::kUnread;
  std::size_t budgeted_ = 0;
  std::optional<InFlightBudget::ReplyKey> reply_;
  bool replied_ = false;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<HttpServerImpl> server)
      : server_(std::move(server)),
        stream_(std::move(socket)),
        buffer_(server_->Framing().ReadBufferBytes()) {}
  ~Session() {
    if (key_) server_->Forget(*key_);
  }

  const std::shared_ptr<HttpServerImpl>& Server() const { return server_; }

  // `key` is the connection's entry in the server's registry.
  void Start(HttpServerImpl::Registry::Key key) {
    key_ = key;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->DoReadHead(); });
  }

  void CloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_) self->Close();
    });
  }

  void CloseNow() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

  void PostReadBody(std::shared_ptr<Exchange> exchange, std::function<void(BodyRead)> next) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), exchange = std::move(exchange),
                                        next = std::move(next)]() mutable {
      self->ReadBody(std::move(exchange), std::move(next));
    });
  }

  // The in-flight budget gave up the reply of `exchange`: unless it has been sent, the connection
  // is reset, so that neither the program nor the kernel keeps what the client did not take.
  void AbandonReply(std::shared_ptr<Exchange> exchange) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), exchange = std::move(exchange)] {
      if (exchange->Replied()) return;
      self->server_->Log().LogSummarised(
          LogLevel::Debug, kReplyAbandoned,
          "The client did not take its reply in time while other requests waited for room; its "
          "connection was reset.");
      beast::error_code ignored;
      self->stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
      self->Close();
    });
  }

  void PostWrite(std::shared_ptr<Exchange> exchange) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), exchange = std::move(exchange)] {
      self->Write(exchange);
    });
  }

  void Guarded(const std::shared_ptr<Exchange>& exchange, const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      exchange->Fail(std::current_exception());
    }
  }

  // Runs `work` on a worker, unless the client has gone by the time it would start.
  void OnWorker(std::shared_ptr<Exchange> exchange, std::function<void()> work) {
    server_->RunOnWorker()(
        [self = shared_from_this(), exchange = std::move(exchange), work = std::move(work)] {
          if (!exchange->RequestAborted()) return self->Guarded(exchange, work);
          self->server_->Log().Log(
              LogLevel::Debug, kWorkDropped,
              "The client went away before the work of its request started; the work was dropped.");
        });
  }

 private:
  // The connection is idle until the first byte of its next request arrives.
  void DoReadHead() {
    if (server_->Stopping()) return Close();
    stream_.expires_after(server_->Limits().HeadTimeout);
    if (buffer_.size() > 0) return ReadHead();  // pipelined
    idle_ = true;
    server_->MarkIdle(*key_);
    stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kReadSize)),
                            beast::bind_front_handler(&Session::OnFirstBytes, shared_from_this()));
  }

  void OnFirstBytes(beast::error_code ec, std::size_t bytes) {
    if (ec) return Close();
    buffer_.commit(bytes);
    idle_ = false;
    server_->MarkBusy(*key_);
    ReadHead();
  }

  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->Limits().MaxHeaderBytes));
    // The body limit is set once the application asks for the body.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->on_chunk_header(on_chunk_header_);
    head_bytes_ = 0;
    ContinueHead();
  }

  // Beast's own read loop for a head, except that the head stays in the buffer until its raw
  // bytes have been checked: the parser takes a head in parts, `head_bytes_` so far.
  void ContinueHead() {
    beast::error_code ec;
    head_bytes_ += parser_->put(buffer_.data() + head_bytes_, ec);
    if (ec != http::error::need_more) return OnReadHead(ec);
    // A head that does not fit in the buffer exceeds the head limit.
    std::size_t room = beast::read_size(buffer_, kReadSize);
    if (room == 0) return ReplyAndClose(http::status::request_header_fields_too_large);
    stream_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this()](beast::error_code ec, std::size_t read) {
                              self->buffer_.commit(read);
                              // A client that leaves or idles is closed without a reply.
                              if (ec) return self->Close();
                              self->ContinueHead();
                            });
  }

  void OnReadHead(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return ReplyAndClose(http::status::request_header_fields_too_large);
    if (ec) return ReplyAndClose(http::status::bad_request);
    const auto& head = parser_->get();
    HttpRequest request;
    request.Method = std::string(head.method_string());
    request.Target = std::string(head.target());
    for (const auto& field : head) {
      request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (RequestFraming::RefusesHead(Buffered().substr(0, head_bytes_), head.version() >= 11,
                                    request.Headers)) {
      return ReplyAndClose(http::status::bad_request);
    }
    buffer_.consume(head_bytes_);
    head_fields_ = request.Headers.size();
    request.HasBody = !parser_->is_done();
    auto exchange = std::make_shared<Exchange>(shared_from_this(), std::move(request),
                                               asio::make_work_guard(server_->Context()));
    Guarded(exchange, [&] { server_->Handle()(exchange); });
  }

  void ReadBody(std::shared_ptr<Exchange> exchange, std::function<void(BodyRead)> next) {
    std::size_t limit = server_->Limits().MaxBodyBytes;
    if (parser_->is_done()) {
      exchange->SetBody(BodyState::kRead);
      return Deliver(std::move(exchange), std::move(next), {std::move(parser_->get().body()), {}});
    }
    if (auto length = parser_->content_length(); length && *length > limit) {
      exchange->SetBody(BodyState::kBroken);
      return Deliver(std::move(exchange), std::move(next),
                     {{}, BodyFailure(http::error::body_limit, limit)});
    }
    // No byte of a body is read before its bytes fit in the in-flight budget.
    std::size_t bytes = parser_->content_length().value_or(limit);
    server_->InFlight().Reserve(
        bytes, [self = shared_from_this(), exchange, next, bytes]() mutable {
          exchange->Reserved(bytes);
          asio::dispatch(self->stream_.get_executor(),
                         [self, exchange = std::move(exchange), next = std::move(next)]() mutable {
                           self->ReadAdmittedBody(std::move(exchange), std::move(next));
                         });
        });
  }

  void ReadAdmittedBody(std::shared_ptr<Exchange> exchange, std::function<void(BodyRead)> next) {
    parser_->body_limit(server_->Limits().MaxBodyBytes);
    auto read = [self = shared_from_this(), exchange, next]() mutable {
      // A timer of its own rather than the stream's expiry, which would close the connection
      // before the 408 can be sent.
      self->stream_.expires_never();
      self->body_timed_out_ = false;
      self->body_timer_.expires_after(self->server_->Limits().BodyTimeout);
      self->body_timer_.async_wait([self](beast::error_code ec) {
        if (ec) return;
        self->body_timed_out_ = true;
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);
      });
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self, exchange = std::move(exchange), next = std::move(next)](
                           beast::error_code ec, std::size_t) mutable {
                         self->OnReadBody(ec, std::move(exchange), std::move(next));
                       });
    };
    auto expect = FindHeader(exchange->Request().Headers, "Expect");
    if (!expect || !EqualsIgnoringCase(*expect, "100-continue")) return read();
    // The client waits for this before it sends the body.
    stream_.expires_after(server_->Limits().WriteTimeout);
    asio::async_write(stream_, asio::buffer(kContinue),
                      [self = shared_from_this(), exchange, next, read](beast::error_code ec,
                                                                        std::size_t) mutable {
                        if (!ec) return read();
                        exchange->SetBody(BodyState::kBroken);
                        self->Deliver(std::move(exchange), std::move(next),
                                      {{}, BodyFailure(ec, self->server_->Limits().MaxBodyBytes)});
                      });
  }

  void OnReadBody(beast::error_code ec, std::shared_ptr<Exchange> exchange,
                  std::function<void(BodyRead)> next) {
    body_timer_.cancel();
    if (ec == asio::error::operation_aborted && body_timed_out_) ec = beast::error::timeout;
    // What a chunked body left in a full buffer: the trailers, or one endless chunk-size line.
    if (ec == http::error::buffer_overflow) {
      ec = RequestFraming::PendingAreTrailers(Buffered()) ? http::error::header_limit
                                                          : http::error::bad_chunk_extension;
    }
    if (!ec && !server_->Framing().TrailersFit(head_bytes_, TrailerBytes())) {
      ec = http::error::header_limit;
    }
    if (ec) {
      exchange->SetBody(BodyState::kBroken);
      exchange->Budget(0);
      return Deliver(std::move(exchange), std::move(next),
                     {{}, BodyFailure(ec, server_->Limits().MaxBodyBytes)});
    }
    exchange->SetBody(BodyState::kRead);
    exchange->Budget(parser_->get().body().size());
    Deliver(std::move(exchange), std::move(next), {std::move(parser_->get().body()), {}});
  }

  void Deliver(std::shared_ptr<Exchange> exchange, std::function<void(BodyRead)> next,
               BodyRead body) {
    WatchForLeaving(exchange);
    OnWorker(std::move(exchange),
             [next = std::move(next), body = std::move(body)]() mutable { next(std::move(body)); });
  }

  // Nothing is read from the connection while its request waits for a worker or runs on one:
  // a close or a reset by the client then marks the request aborted, so that its work stops.
  // Bytes of a pipelined request end the watch, as they are the next request's. A half-close
  // counts as leaving: it cannot be told from a close.
  void WatchForLeaving(const std::shared_ptr<Exchange>& exchange) {
    char byte;
    ssize_t got = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) return;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      watching_ = true;
      stream_.socket().async_wait(tcp::socket::wait_read,
                                  [self = shared_from_this(), exchange](beast::error_code ec) {
                                    if (!self->watching_) return;
                                    if (!ec) return self->WatchForLeaving(exchange);
                                    // Closed at the end of the shutdown timeout: no reply can
                                    // be sent any more.
                                    if (!self->stream_.socket().is_open()) exchange->Abort();
                                  });
      return;
    }
    exchange->Abort();
    Close();
  }

  void Write(const std::shared_ptr<Exchange>& exchange) {
    if (watching_) {
      watching_ = false;
      beast::error_code ignored;
      stream_.socket().cancel(ignored);
    }
    HttpResponse& response = exchange->Response();
    bool body_done = !exchange->Request().HasBody || exchange->Body() == BodyState::kRead;
    bool keep_alive = parser_->keep_alive() && body_done && !server_->Stopping();
    auto message = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(response.Status), parser_->get().version());
    for (auto& [name, value] : response.Headers) message->insert(name, value);
    message->set(http::field::date, HttpDate());
    message->body() = std::move(response.Body);
    // The request's bytes have become the reply's.
    exchange->BudgetReply(message->body().size());
    message->keep_alive(keep_alive);
    message->prepare_payload();
    stream_.expires_after(server_->Limits().WriteTimeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), exchange, message, keep_alive](
                          beast::error_code ec, std::size_t) {
                        exchange->SetReplied();
                        exchange->Release();
                        // A client that went away while the reply was written ends it quietly.
                        if (ec) return self->Close();
                        if (!keep_alive) return self->Linger();
                        self->DoReadHead();
                      });
  }

  void ReplyAndClose(http::status status) {
    auto message = std::make_shared<http::response<http::empty_body>>(status, 11);
    message->set(http::field::date, HttpDate());
    message->keep_alive(false);
    message->prepare_payload();
    stream_.expires_after(server_->Limits().WriteTimeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        self->Linger();
                      });
  }

  void Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    stream_.expires_after(kLingerTime);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  std::string_view Buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }

  // The fields that the parser added to the head's after the last chunk.
  std::size_t TrailerBytes() const {
    std::size_t bytes = 0;
    std::size_t index = 0;
    for (const auto& field : parser_->get()) {
      if (index++ < head_fields_) continue;
      bytes += RequestFraming::FieldBytes({field.name_string().data(), field.name_string().size()},
                                          {field.value().data(), field.value().size()});
    }
    return bytes;
  }

  // First, so that it goes last: the server owns the io_context the members below use.
  std::shared_ptr<HttpServerImpl> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t head_bytes_ = 0;   // of the request being read
  std::size_t head_fields_ = 0;  // fields after them are trailers
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> on_chunk_header_ =
      [](std::uint64_t, beast::string_view extensions, beast::error_code& ec) {
        if (!RequestFraming::ExtensionFits({extensions.data(), extensions.size()})) {
          ec = http::error::bad_chunk_extension;
        }
      };
  asio::steady_timer body_timer_{stream_.get_executor()};
  bool body_timed_out_ = false;
  bool watching_ = false;  // for the client leaving while its request is at work
  std::array<char, 4096> drain_;
  std::optional<HttpServerImpl::Registry::Key> key_;
  bool idle_ = true;  // waiting for the first byte of a request
};

}  // namespace

Exchange::~Exchange() {
  if (reply_) {
    session_->Server()->InFlight().ReleaseReply(*reply_);
  } else {
    Budget(0);
  }
}

void Exchange::Budget(std::size_t bytes) {
  session_->Server()->InFlight().Resize(budgeted_, bytes);
  budgeted_ = bytes;
}

void Exchange::BudgetReply(std::size_t bytes) {
  // Closing the connection of an empty reply would give nothing back.
  if (bytes == 0) return Budget(0);
  reply_ = session_->Server()->InFlight().HoldReply(budgeted_, bytes, [weak = weak_from_this()] {
    if (auto exchange = weak.lock()) exchange->session_->AbandonReply(std::move(exchange));
  });
  budgeted_ = bytes;
}

void Exchange::ReadBodyAsync(std::function<void(BodyRead)> next) {
  session_->PostReadBody(shared_from_this(), std::move(next));
}

void Exchange::ContinueOnWorker(std::function<void()> work) {
  session_->OnWorker(shared_from_this(), std::move(work));
}

void Exchange::Complete() {
  if (completed_.exchange(true)) return;
  session_->PostWrite(shared_from_this());
}

void Exchange::Fail(std::exception_ptr error) {
  if (completed_) return;
  if (aborted_) {
    try {
      std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
      completed_ = true;
      session_->Server()->Log().Log(LogLevel::Debug, kRequestAbandoned,
                                    "The client went away; its request was abandoned.", error);
      return;
    } catch (...) {
    }
  }
  response_ = HttpResponse{};
  try {
    session_->Server()->Reply()(request_, response_, error);
  } catch (...) {
    response_ = HttpResponse();
    response_.Status = 500;
  }
  Complete();
}

bool HttpServerImpl::Bind(const tcp::endpoint& endpoint, bool dual_stack, beast::error_code& ec) {
  Listener listener(control_);
  tcp::acceptor& acceptor = listener.Acceptor;
  if (acceptor.open(endpoint.protocol(), ec)) return false;
  if (acceptor.set_option(asio::socket_base::reuse_address(true), ec)) return false;
  if (endpoint.address().is_v6() && acceptor.set_option(asio::ip::v6_only(!dual_stack), ec)) {
    return false;
  }
  if (acceptor.bind(endpoint, ec)) return false;
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) return false;
  listeners_.push_back(std::move(listener));
  return true;
}

std::vector<std::string> HttpServerImpl::Listen(const std::vector<ListenUrl>& urls) {
  std::vector<std::string> addresses;
  auto bind_failed = [](const std::string& address, const beast::error_code& ec) {
    return IoError("Failed to bind to address " + address + ": " + ec.message() + ".");
  };
  for (const ListenUrl& url : urls) {
    beast::error_code ec;
    switch (url.HostKind) {
      case ListenUrl::Kind::kLocalhost: {
        std::string address = "http://localhost:" + std::to_string(url.Port);
        int bound = 0;
        for (const char* loopback : {"127.0.0.1", "::1"}) {
          if (Bind({asio::ip::make_address(loopback), url.Port}, false, ec)) {
            ++bound;
          } else if (ec == asio::error::address_in_use) {
            throw bind_failed(address, ec);
          } else {
            logger_.Log(LogLevel::Warning, {0, "LoopbackBindFailed"},
                        "Unable to bind to " + address + " on the " + loopback +
                            " loopback interface: '" + ec.message() + "'.");
          }
        }
        if (bound == 0) throw bind_failed(address, ec);
        addresses.push_back(address);
        break;
      }
      case ListenUrl::Kind::kAddress: {
        tcp::endpoint endpoint(asio::ip::make_address(url.Address), url.Port);
        if (!Bind(endpoint, false, ec)) throw bind_failed(EndpointText(endpoint), ec);
        addresses.push_back(EndpointText(listeners_.back().Acceptor.local_endpoint()));
        break;
      }
      case ListenUrl::Kind::kAny: {
        // Every address: IPv6 with IPv4 mapped into it, or IPv4 alone where IPv6 is missing.
        if (!Bind({tcp::v6(), url.Port}, true, ec) && !Bind({tcp::v4(), url.Port}, false, ec)) {
          throw bind_failed("http://*:" + std::to_string(url.Port), ec);
        }
        addresses.push_back(EndpointText(listeners_.back().Acceptor.local_endpoint()));
        break;
      }
    }
  }
  return addresses;
}

void HttpServerImpl::Run(std::function<void()> on_stopping) {
  on_stopping_ = std::move(on_stopping);
  signals_.async_wait([self = shared_from_this()](beast::error_code ec, int) {
    if (!ec) self->BeginStop();
  });
  for (Listener& listener : listeners_) Accept(listener);
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < io_threads_; ++i) helpers.emplace_back([this] { ioc_.run(); });
  ioc_.run();
  for (std::thread& helper : helpers) helper.join();
}

void HttpServerImpl::Accept(Listener& listener) {
  if (stopping_) return;
  // Every connection is busy at the cap: new clients wait in the listen queue until one of
  // them ends or turns idle.
  if (!registry_.CanAccept()) return paused_.push_back(&listener);
  listener.Acceptor.async_accept(
      asio::make_strand(ioc_),
      [this, self = shared_from_this(), &listener](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping_) return;
        if (ec) return OnAcceptFailed(listener, ec);
        accept_delay_ = {};
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(std::move(socket), self);
        Registry::Admission admission = registry_.Admit(session);
        session->Start(admission.Admitted);
        if (admission.Evicted) admission.Evicted->CloseIfIdle();
        Accept(listener);
      });
}

void HttpServerImpl::OnAcceptFailed(Listener& listener, const beast::error_code& ec) {
  // Out of descriptors all the same (something else took the reserve): an idle connection
  // makes room.
  if (ec == asio::error::no_descriptors ||
      ec == boost::system::errc::too_many_files_open_in_system) {
    if (auto idle = registry_.EvictLongestIdle()) idle->CloseIfIdle();
  }
  // Try again a little later rather than spin; a burst of failures is logged in part.
  accept_delay_ = std::clamp(accept_delay_ * 2, kFirstAcceptDelay, kMostAcceptDelay);
  logger_.LogSummarised(LogLevel::Warning, {0, "AcceptFailed"},
                        "Accepting a connection failed: " + ec.message() + ".");
  listener.Retry.expires_after(accept_delay_);
  listener.Retry.async_wait([this, self = shared_from_this(), &listener](beast::error_code ec) {
    if (!ec) Accept(listener);
  });
}

void HttpServerImpl::ResumeAccepting() {
  asio::post(control_, [this] {
    std::vector<Listener*> paused = std::move(paused_);
    paused_.clear();
    for (Listener* listener : paused) Accept(*listener);
  });
}

void HttpServerImpl::BeginStop() {
  if (stopping_.exchange(true)) return;
  if (on_stopping_) on_stopping_();
  beast::error_code ignored;
  signals_.cancel(ignored);
  for (Listener& listener : listeners_) {
    listener.Acceptor.close(ignored);
    listener.Retry.cancel();
  }
  std::vector<std::shared_ptr<Session>> sessions = registry_.Connections();
  for (const auto& session : sessions) session->CloseIfIdle();
  if (sessions.empty()) return StopSweeping();
  // Requests in flight get the shutdown timeout to finish; then their connections are closed.
  shutdown_timer_.expires_after(limits_.ShutdownTimeout);
  shutdown_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    for (const auto& session : registry_.Connections()) session->CloseNow();
  });
}

void HttpServerImpl::SweepAt(InFlightBudget::Clock::time_point when) {
  asio::post(control_, [this, self = shared_from_this(), when] {
    if (sweep_waits_ && sweep_timer_.expiry() <= when) return;
    sweep_waits_ = true;
    sweep_timer_.expires_at(when);
    sweep_timer_.async_wait([this, self](beast::error_code ec) {
      if (ec) return;
      sweep_waits_ = false;
      in_flight_.Sweep();
    });
  });
}

HttpServer::HttpServer(Handler handler, ErrorReply error_reply, Dispatch run_on_worker,
                       Logger logger, HttpLimits limits)
    : impl_(std::make_shared<HttpServerImpl>(std::move(handler), std::move(error_reply),
                                             std::move(run_on_worker), std::move(logger), limits)) {
}

HttpServer::~HttpServer() = default;

std::vector<std::string> HttpServer::Listen(const std::vector<ListenUrl>& urls) {
  return impl_->Listen(urls);
}

void HttpServer::Run(std::function<void()> on_stopping) { impl_->Run(std::move(on_stopping)); }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace Tavel
