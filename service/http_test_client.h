// A raw HTTP/1.1 client for tests: sends bytes exactly as given and reads responses whose bodies
// carry a Content-Length, so that tests can send what a well-behaved client never would.
//
//   Tavel::TestConnection connection(port);
//   connection.Send(Tavel::RawRequest("GET", "/", {}, ""));
//   std::optional<Tavel::TestResponse> response = connection.ReadResponse();
#ifndef TAVEL_HTTP_TEST_CLIENT_H_
#define TAVEL_HTTP_TEST_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_context.h"

namespace Tavel {

struct TestResponse {
  int Status = 0;
  HttpHeaders Headers;
  std::string Body;

  std::optional<std::string_view> Header(std::string_view name) const {
    return FindHeader(Headers, name);
  }
};

// A request with the given headers in order; adds "Host" first and, for a non-empty body,
// "Content-Length" last.
std::string RawRequest(std::string_view method, std::string_view target, const HttpHeaders& headers,
                       std::string_view body);

// A POST of `body` to "/convert" as "application/json".
std::string PostJson(std::string_view body);

class TestConnection {
 public:
  // A `receive_buffer` of some bytes (0: the system's) keeps a reply not read in the server
  // rather than in the kernel.
  explicit TestConnection(uint16_t port, int receive_buffer = 0);
  ~TestConnection();
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;

  // False when the server has closed the connection or reset it.
  bool Send(std::string_view bytes);
  // The next response; none when the connection ends first or `timeout` passes.
  std::optional<TestResponse> ReadResponse(
      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Whether bytes arrive within `timeout`; they are kept for the next response.
  bool Receive(std::chrono::milliseconds timeout);
  // Ends the connection at once with a reset, as a client that crashes does.
  void Reset();
  // Whether the server closes the connection within `timeout`.
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Reads more bytes into the buffer; false at the end of the connection or on timeout.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int socket_ = -1;
  std::string buffer_;
};

}  // namespace Tavel

#endif  // TAVEL_HTTP_TEST_CLIENT_H_
