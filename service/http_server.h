// The HTTP/1.1 server: listens on the configured addresses, reads each request's head, hands
// the exchange to the application, reads the body only when the application asks for it, and
// writes the response; keep-alive, bounded heads and bodies, refusal of framing that RFC 9112
// forbids (RequestFraming), and timeouts on every wait.
//
//   Tavel::HttpServer server(handler, error_reply, run_on_worker, logger);
//   for (const std::string& address : server.Listen(urls)) ...;   // throws when it cannot bind
//   server.Run([] { /* a stop signal arrived */ });                // until SIGINT or SIGTERM
//
// Network I/O runs on a few threads (one for every four hardware threads, at least one), each
// connection on one of them at a time. The handler runs on an I/O thread and must not block: work
// that waits (a conversion) goes to `run_on_worker`, which the server also uses to deliver request
// bodies. A request whose body
// the application leaves unread is answered with "Connection: close". An error that escapes the
// handler or a body callback is turned into a response by `error_reply`. A client that closes
// (or half-closes) or resets its connection while its request waits for a worker or runs on one
// aborts the request: work of it that has not started is dropped, and an OperationCanceledError
// by which the work gives up is logged at debug level rather than answered.
//
// The constructor raises the process's soft limit of open descriptors to its hard limit.
// Connections are capped at that limit less a reserve; at the cap a new connection replaces the
// one idle the longest, and while every connection is busy new ones wait in the listen queue.
//
// Thread safety: construct, Listen() and Run() on one thread; Stop() may be called from any.
#ifndef TAVEL_HTTP_SERVER_H_
#define TAVEL_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http_context.h"
#include "listen_urls.h"
#include "logging.h"

namespace Tavel {

class HttpServerImpl;

struct HttpLimits {
  std::size_t MaxBodyBytes = 1024 * 1024;  // larger bodies: 413
  std::size_t MaxHeaderBytes = 32 * 1024;  // larger heads, or a head and its trailers: 431
  std::chrono::seconds HeadTimeout{60};    // waiting for a request head, idle time included
  std::chrono::seconds BodyTimeout{60};    // reading one body: 408 when exceeded
  std::chrono::seconds WriteTimeout{60};   // writing one response
  // After a stop, how long requests in flight may take before their connections are closed.
  std::chrono::seconds ShutdownTimeout{30};
  // Descriptors kept from connections for the dictionary files, logs and accepts; connections
  // beyond the rest of the descriptor limit replace those idle the longest.
  std::size_t DescriptorReserve = 64;
  // Bodies of requests and replies not yet sent, of all connections together: a body is read
  // only once its bytes fit (InFlightBudget).
  std::size_t MaxInFlightBytes = 64 * 1024 * 1024;
  // While a body waits for room, replies not taken for longer than this are abandoned, the
  // longest held first, and their connections closed (InFlightBudget).
  std::chrono::seconds ReplyGrace{2};
};

class HttpServer {
 public:
  using Handler = std::function<void(std::shared_ptr<HttpContext>)>;
  // Fills the (reset) response for an error that escaped the application.
  using ErrorReply = std::function<void(const HttpRequest&, HttpResponse&, std::exception_ptr)>;
  using Dispatch = std::function<void(std::function<void()>)>;

  HttpServer(Handler handler, ErrorReply error_reply, Dispatch run_on_worker, Logger logger,
             HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds every URL; returns the addresses listened on ("http://127.0.0.1:5000"), with the port
  // chosen by the system where the URL asked for port 0. Throws IoError when an address cannot
  // be bound.
  std::vector<std::string> Listen(const std::vector<ListenUrl>& urls);

  // Serves on the calling thread until SIGINT, SIGTERM or Stop(): then calls `on_stopping`,
  // stops accepting, closes idle connections, lets requests in flight finish within the
  // shutdown timeout, then closes the connections left (aborting their requests) and returns
  // once the work of those requests has given up.
  void Run(std::function<void()> on_stopping);

  void Stop();

 private:
  std::shared_ptr<HttpServerImpl> impl_;
};

}  // namespace Tavel

#endif  // TAVEL_HTTP_SERVER_H_
