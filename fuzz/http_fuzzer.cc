// Fuzz target: the input's bytes sent as they are to the service's HTTP server, listening on
// loopback inside this process with the service's routes and handlers. One connection per input:
// the bytes are written, the sending side closed, and everything the server sends read until it
// closes the connection, which it must do within a bounded time. What the server sends must be
// whole HTTP responses, one after another, each with a status that the service gives. The server
// must live on and accept the next connection.
//
// Needs TMPDIR to name a directory of its own: the conversions unpack the built-in dictionary
// there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "fuzz_input.h"
#include "http_server.h"
#include "program.h"
#include "service_host.h"
#include "thread_pool.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a conversion of the largest input under the sanitizers.
constexpr auto kCloseDeadline = 30s;

// The server with the service's routes, serving on its own thread for the life of the process.
class LoopbackServer {
 public:
  LoopbackServer()
      : host_(/*development=*/false, &Tavel::Program::HandleConvert),
        server_(
            [this](std::shared_ptr<Tavel::HttpContext> context) { host_.App().Handle(context); },
            [this](const Tavel::HttpRequest& request, Tavel::HttpResponse& response,
                   std::exception_ptr error) {
              host_.App().ReplyToError(request, response, error);
            },
            [](std::function<void()> work) { Velko::ThreadPool::Shared().Run(std::move(work)); },
            host_.CreateLogger("Tavel.Server")) {
    std::vector<std::string> addresses =
        server_.Listen({{Tavel::ListenUrl::Kind::kAddress, "127.0.0.1", 0}});
    port_ = static_cast<uint16_t>(std::stoi(addresses.at(0).substr(addresses[0].rfind(':') + 1)));
    std::thread([this] {
      server_.Run([] { Fuzz::Fail("the server was asked to stop"); });
    }).detach();
  }

  uint16_t Port() const { return port_; }

 private:
  Fuzz::ServiceHost host_;
  Tavel::HttpServer server_;
  uint16_t port_ = 0;
};

class Socket {
 public:
  explicit Socket(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    if (fd_ < 0) Fuzz::Fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      Fuzz::Fail(std::string("connect: ") + std::strerror(errno));
    }
  }
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Sends `request`, closes the sending side, and returns all that arrives until the server closes
// the connection. Reads while it writes, so that a server answering pipelined requests never
// waits on a full socket.
std::string Exchange(uint16_t port, std::string_view request) {
  Socket socket(port);
  const auto deadline = std::chrono::steady_clock::now() + kCloseDeadline;
  std::string received;
  bool sending = true;
  char buffer[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      Fuzz::Fail("the server kept the connection open " + std::to_string(kCloseDeadline.count()) +
                 " s after the request ended; it had sent " + std::to_string(received.size()) +
                 " bytes");
    }
    pollfd watch{socket.Fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      Fuzz::Fail(std::string("poll: ") + std::strerror(errno));
    }
    if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(socket.Fd(), buffer, sizeof buffer, 0);
      if (n == 0) return received;
      if (n > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
      } else if (errno == ECONNRESET) {
        return received;  // closed with bytes of ours unread
      } else if (errno != EAGAIN && errno != EINTR) {
        Fuzz::Fail(std::string("recv: ") + std::strerror(errno));
      }
    }
    if (sending && (watch.revents & POLLOUT)) {
      ssize_t n = send(socket.Fd(), request.data(), request.size(), MSG_NOSIGNAL);
      if (n > 0) request.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) sending = false;  // closed early
      if (request.empty()) {
        shutdown(socket.Fd(), SHUT_WR);
        sending = false;
      }
    }
  }
}

// Checks that `reply` is a sequence of whole responses (a head, then as many body bytes as its
// Content-Length says) with known statuses.
void CheckResponses(std::string_view reply) {
  static const std::set<int> kStatuses = {100, 200, 400, 404, 405, 408, 413, 415, 431, 500};
  while (!reply.empty()) {
    std::size_t head_end = reply.find("\r\n\r\n");
    if (!reply.starts_with("HTTP/1.") || reply.size() < 12 || head_end == std::string_view::npos) {
      Fuzz::Fail("the server sent \"" + std::string(reply.substr(0, 200)) + "\"");
    }
    std::string_view head = reply.substr(0, head_end + 4);
    int status = std::atoi(std::string(head.substr(9, 3)).c_str());
    if (!kStatuses.contains(status)) Fuzz::Fail("the server answered " + std::string(head));
    std::size_t length = 0;
    if (std::size_t at = head.find("\r\nContent-Length: "); at != std::string_view::npos) {
      length = std::strtoul(head.data() + at + 18, nullptr, 10);
    }
    if (reply.size() < head.size() + length) {
      Fuzz::Fail("the server cut its response short: " + std::string(head));
    }
    reply.remove_prefix(head.size() + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LoopbackServer server;
  std::string_view request(reinterpret_cast<const char*>(data), size);
  CheckResponses(Exchange(server.Port(), request));
  return 0;
}
