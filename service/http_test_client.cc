/*
 * Builds raw HTTP/1.1 request text and drives one loopback TCP connection for tests. Send writes
 * the bytes that RawRequest or PostJson produced. ReadResponse, Receive and WaitClosed all read
 * through Fill, which appends to buffer_, so bytes taken by Receive, or left over after one
 * response, begin the next parse. ReadResponse removes one response's head and body from the front
 * of buffer_. Reset sets the descriptor to -1, so the destructor closes only a socket that is
 * still open.
 */
#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ascii_case.h"

namespace Tavel {

std::string RawRequest(std::string_view method, std::string_view target, const HttpHeaders& headers,
                       std::string_view body) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  request += "Host: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // No Content-Length is written for an empty body, so a caller that wants one there must pass it
  // in `headers`.
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  return request;
}

std::string PostJson(std::string_view body) {
  return RawRequest("POST", "/convert", {{"Content-Type", "application/json"}}, body);
}

TestConnection::TestConnection(uint16_t port, int receive_buffer) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ >= 0 && receive_buffer > 0) {
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket() and a failed connect() end in the same exception, which names only the port.
  if (socket_ < 0 ||
      ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

TestConnection::~TestConnection() {
  if (socket_ >= 0) ::close(socket_);
}

void TestConnection::Reset() {
  // With linger on and a zero timeout, close() drops unsent data and sends RST instead of FIN.
  linger reset{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(socket_);
  // Setting -1 keeps the destructor from closing the descriptor a second time.
  socket_ = -1;
}

bool TestConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE, so Send
    // returns false and the test process keeps running.
    ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A zero return counts as failure, so the loop cannot spin forever; a partial send trims the
    // view and loops again.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool TestConnection::Receive(std::chrono::milliseconds timeout) {
  return Fill(std::chrono::steady_clock::now() + timeout);
}

bool TestConnection::Fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that a timeout of poll() means the deadline has passed.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each pass recomputes the time left from the one deadline, so retries after EINTR never
    // stretch the total wait.
    if (left.count() <= 0) return false;
    pollfd waiting{socket_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the peer's orderly close; like an error or a timeout, it gives false.
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    // Returns after a single recv(), so callers loop until buffer_ holds what they need.
    return true;
  }
}

std::optional<TestResponse> TestConnection::ReadResponse(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return std::nullopt;
  }
  std::string_view head = std::string_view(buffer_).substr(0, head_end);
  TestResponse response;
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // Takes the three characters after the first space; for example, "HTTP/1.1 413 Payload Too
  // Large" gives 413.
  response.Status = std::stoi(std::string(status_line.substr(status_line.find(' ') + 1, 3)));
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    // The last header line has no CRLF inside `head`, so find gives npos and substr takes the rest
    // of the line.
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end - start);
    std::size_t colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    response.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  std::size_t length = 0;
  // Without Content-Length, the body is taken as empty.
  if (auto content_length = response.Header("Content-Length")) {
    length = std::stoul(std::string(*content_length));
  }
  std::size_t body_start = head_end + 4;
  while (buffer_.size() < body_start + length) {
    if (!Fill(deadline)) return std::nullopt;
  }
  response.Body = buffer_.substr(body_start, length);
  // Only this response's bytes are erased; pipelined bytes after it stay for the next call.
  buffer_.erase(0, body_start + length);
  return response;
}

bool TestConnection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t before = buffer_.size();
    if (!Fill(deadline)) {
      // A failure before the deadline means the connection ended; a failure at the deadline means
      // the server kept it open.
      return std::chrono::steady_clock::now() < deadline;
    }
    if (buffer_.size() == before) return true;
  }
}

}  // namespace Tavel
