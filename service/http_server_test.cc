#include "http_server.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <latch>
#include <sstream>
#include <thread>

#include "http_test_client.h"
#include "thread_pool.h"

namespace Tavel {
namespace {

using namespace std::chrono_literals;

// A server with small limits and handlers that show what the server did:
//   /echo   answers the body, or the status of the failure that ended its reading;
//   /ignore answers without reading the body;
//   /hold   answers once the test releases it;
//   /hold-body reads the body, then answers it once the test releases it;
//   /large  answers 64 MiB, more than the socket buffers hold (`large_answered` counts them);
//   /until-aborted works on a worker until the request is aborted (two minutes at most);
//   /throw  fails at once, /throw-later after reading the body.
// The shutdown timeout is long, so that a stop that waits for it shows.
class HttpServerTest : public testing::Test {
 protected:
  HttpServerTest() {
    limits_.MaxBodyBytes = 1024;
    limits_.MaxHeaderBytes = 1024;
    limits_.HeadTimeout = 1s;
    limits_.BodyTimeout = 1s;
    limits_.WriteTimeout = 5s;
    limits_.ShutdownTimeout = 120s;
  }

  void SetUp() override {
    server_ = std::make_unique<HttpServer>(
        [this](std::shared_ptr<HttpContext> context) { Handle(std::move(context)); },
        [](const HttpRequest&, HttpResponse& response, std::exception_ptr error) {
          response.Status = 500;
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            response.Body = std::string("error: ") + e.what();
          }
        },
        [this](std::function<void()> work) { pool_.Run(std::move(work)); },
        LoggerFactory({}, std::make_shared<spdlog::sinks::ostream_sink_mt>(log_))
            .CreateLogger("Tavel.Server"),
        limits_);
    std::vector<std::string> addresses =
        server_->Listen({{ListenUrl::Kind::kAddress, "127.0.0.1", 0}});
    ASSERT_EQ(addresses.size(), 1u);
    port_ = static_cast<uint16_t>(std::stoi(addresses[0].substr(addresses[0].rfind(':') + 1)));
    runner_ = std::thread([this] {
      server_->Run([this] { stopping_called_ = true; });
      ran_.set_value();
    });
  }

  // Whether Run() returns within `timeout`.
  bool RunEnds(std::chrono::seconds timeout) {
    if (ran_future_.wait_for(timeout) != std::future_status::ready) return false;
    runner_.join();
    return true;
  }

  void TearDown() override {
    Release();
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }

  void Release() {
    if (!released_.exchange(true)) release_.set_value();
  }

  void Handle(std::shared_ptr<HttpContext> context) {
    const std::string& target = context->Request().Target;
    if (target == "/echo") {
      context->ReadBodyAsync([context](BodyRead body) {
        if (body.Failure) {
          try {
            std::rethrow_exception(body.Failure);
          } catch (const BadHttpRequestError& error) {
            context->Response().Status = error.StatusCode();
          } catch (const IoError&) {
            context->Response().Status = 400;
          }
        }
        context->Response().Body = std::move(body.Bytes);
        context->Complete();
      });
    } else if (target == "/hold") {
      held_.count_down();
      pool_.Run([this, context] {
        release_future_.wait();
        context->Complete();
      });
    } else if (target == "/hold-body") {
      context->ReadBodyAsync([this, context](BodyRead body) {
        held_.count_down();
        release_future_.wait();
        context->Response().Body = std::move(body.Bytes);
        context->Complete();
      });
    } else if (target == "/until-aborted") {
      context->ReadBodyAsync([context](BodyRead) {
        auto give_up = std::chrono::steady_clock::now() + 120s;
        while (!context->RequestAborted() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(10ms);
        }
        context->Complete();
      });
    } else if (target == "/large") {
      context->Response().Body.assign(64 << 20, 'x');
      context->Complete();
    } else if (target == "/throw") {
      throw std::runtime_error("at once");
    } else if (target == "/throw-later") {
      context->ReadBodyAsync([](BodyRead) { throw std::runtime_error("later"); });
    } else {
      context->Complete();
    }
  }

  HttpLimits limits_;
  Velko::ThreadPool pool_{2};
  std::ostringstream log_;
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
  std::thread runner_;
  std::promise<void> ran_;
  std::future<void> ran_future_ = ran_.get_future();
  std::atomic<bool> stopping_called_{false};
  std::latch held_{1};
  std::atomic<bool> released_{false};
  std::promise<void> release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
};

TEST_F(HttpServerTest, KeepsTheConnectionAliveBetweenRequests) {
  TestConnection connection(port_);
  for (std::string body : {"one", "two", ""}) {
    ASSERT_TRUE(connection.Send(RawRequest("POST", "/echo", {}, body)));
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body, body);
    EXPECT_EQ(response->Header("Connection"), std::nullopt);
    EXPECT_TRUE(response->Header("Date").has_value());
  }
}

TEST_F(HttpServerTest, AnswersPipelinedRequestsInOrder) {
  TestConnection connection(port_);
  ASSERT_TRUE(
      connection.Send(RawRequest("POST", "/echo", {}, "a") + RawRequest("POST", "/echo", {}, "b")));
  EXPECT_EQ(connection.ReadResponse()->Body, "a");
  EXPECT_EQ(connection.ReadResponse()->Body, "b");
}

struct BodyCase {
  std::string name;
  std::string request;  // after the request line and Host
  int status;
  std::string body;
  bool closes;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class HttpBodyTest : public HttpServerTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodyTest, ReadsTheBodyWithinItsLimits) {
  const BodyCase& c = GetParam();
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send("POST /echo HTTP/1.1\r\nHost: x\r\n" + c.request));
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, c.status);
  EXPECT_EQ(response->Body, c.body);
  EXPECT_EQ(response->Header("Connection"),
            c.closes ? std::optional<std::string_view>("close") : std::nullopt);
  if (c.closes) {
    EXPECT_TRUE(connection.WaitClosed());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpBodyTest,
    testing::Values(BodyCase{"AtTheLimit", "Content-Length: 1024\r\n\r\n" + std::string(1024, 'x'),
                             200, std::string(1024, 'x'), false},
                    BodyCase{"Chunked",
                             "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                             200, "abcde", false},
                    BodyCase{"ChunkedWithoutData", "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                             200, "", false},
                    // Refused from its Content-Length alone, before any of it is read.
                    BodyCase{"LengthOverTheLimit", "Content-Length: 1025\r\n\r\n", 413, "", true},
                    BodyCase{"ChunkedOverTheLimit",
                             "Transfer-Encoding: chunked\r\n\r\n401\r\n" + std::string(1025, 'x') +
                                 "\r\n0\r\n\r\n",
                             413, "", true},
                    BodyCase{"BadChunk", "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "", true},
                    BodyCase{"TooSlow", "Content-Length: 10\r\n\r\nabc", 408, "", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpServerTest, SendsContinueBeforeReadingAnAwaitedBody) {
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  std::optional<TestResponse> interim = connection.ReadResponse();
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->Status, 100);
  ASSERT_TRUE(connection.Send("ok"));
  EXPECT_EQ(connection.ReadResponse()->Body, "ok");
}

TEST_F(HttpServerTest, ClosesAfterAnsweringWithoutReadingTheBody) {
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send(RawRequest("POST", "/ignore", {}, "unread")));
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, 200);
  EXPECT_EQ(response->Header("Connection"), "close");
  EXPECT_TRUE(connection.WaitClosed());
}

struct BadHeadCase {
  std::string name;
  std::string request;
  int status;
};

void PrintTo(const BadHeadCase& c, std::ostream* os) { *os << c.name; }

class HttpBadHeadTest : public HttpServerTest, public testing::WithParamInterface<BadHeadCase> {};

TEST_P(HttpBadHeadTest, AnswersAndCloses) {
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send(GetParam().request));
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, GetParam().status);
  EXPECT_EQ(response->Header("Connection"), "close");
  EXPECT_TRUE(connection.WaitClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HttpBadHeadTest,
    testing::Values(BadHeadCase{"HeaderTooLarge",
                                "GET / HTTP/1.1\r\nX: " + std::string(2000, 'x') + "\r\n\r\n", 431},
                    BadHeadCase{"BadRequestLine", "GET\r\n\r\n", 400},
                    BadHeadCase{"BadVersion", "GET / HTTP/9\r\n\r\n", 400},
                    BadHeadCase{"BadContentLength",
                                "POST /echo HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpServerTest, ClosesAnIdleConnectionAfterTheHeadTimeout) {
  TestConnection connection(port_);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(connection.WaitClosed(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

// Clients that send one byte at a time are dropped when the whole head or body is overdue, not
// when a single byte is; while they trickle they hold no worker, so requests beyond the number of
// workers are answered before any of them is dropped.
TEST_F(HttpServerTest, TricklingClientsAreDroppedAndHoldNoWorker) {
  struct Slow {
    std::unique_ptr<TestConnection> connection;
    bool body;  // the head is complete and the body trickles
    std::optional<std::chrono::steady_clock::time_point> dropped;
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<Slow> slow;
  for (int i = 0; i < 8; ++i) {
    bool body = i % 2 == 1;
    slow.push_back({std::make_unique<TestConnection>(port_), body, std::nullopt});
    ASSERT_TRUE(slow.back().connection->Send(
        body ? "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"
             : "POST /echo HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  }
  for (int i = 0; i < 4; ++i) {
    TestConnection normal(port_);
    ASSERT_TRUE(normal.Send(RawRequest("POST", "/echo", {}, "ok")));
    EXPECT_EQ(normal.ReadResponse()->Body, "ok");
  }
  auto served = std::chrono::steady_clock::now();

  auto give_up = start + 10s;
  for (std::size_t left = slow.size(); left > 0 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(100ms);
    for (Slow& s : slow) {
      if (s.dropped) continue;
      s.connection->Send("x");
      bool gone = false;
      if (s.body) {
        std::optional<TestResponse> response = s.connection->ReadResponse(10ms);
        gone = response.has_value();
        if (gone) {
          EXPECT_EQ(response->Status, 408);
        }
      } else {
        gone = s.connection->WaitClosed(10ms);
      }
      if (gone) {
        s.dropped = std::chrono::steady_clock::now();
        --left;
      }
    }
  }
  for (const Slow& s : slow) {
    ASSERT_TRUE(s.dropped.has_value()) << (s.body ? "body" : "head") << " still open";
    EXPECT_GT(*s.dropped, served);
    EXPECT_GE(*s.dropped - start, 900ms);
  }
}

TEST_F(HttpServerTest, HttpOneZeroClosesUnlessAskedToKeepAlive) {
  TestConnection closing(port_);
  ASSERT_TRUE(closing.Send("GET /x HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(closing.ReadResponse()->Status, 200);
  EXPECT_TRUE(closing.WaitClosed());

  TestConnection kept(port_);
  ASSERT_TRUE(kept.Send("GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  std::optional<TestResponse> response = kept.ReadResponse();
  EXPECT_EQ(response->Header("Connection"), "keep-alive");
  ASSERT_TRUE(kept.Send("GET /x HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(kept.ReadResponse()->Status, 200);
}

TEST_F(HttpServerTest, ErrorsEscapingTheApplicationGetTheErrorReply) {
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send(RawRequest("GET", "/throw", {}, "")));
  std::optional<TestResponse> first = connection.ReadResponse();
  EXPECT_EQ(first->Status, 500);
  EXPECT_EQ(first->Body, "error: at once");
  ASSERT_TRUE(connection.Send(RawRequest("POST", "/throw-later", {}, "x")));
  std::optional<TestResponse> second = connection.ReadResponse();
  EXPECT_EQ(second->Status, 500);
  EXPECT_EQ(second->Body, "error: later");
}

TEST_F(HttpServerTest, StopLetsTheRequestInFlightFinish) {
  TestConnection busy(port_);
  TestConnection idle(port_);
  ASSERT_TRUE(idle.Send(RawRequest("GET", "/x", {}, "")));
  ASSERT_TRUE(idle.ReadResponse().has_value());
  ASSERT_TRUE(busy.Send(RawRequest("GET", "/hold", {}, "")));
  held_.wait();

  server_->Stop();
  EXPECT_TRUE(idle.WaitClosed());
  Release();
  std::optional<TestResponse> response = busy.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, 200);
  EXPECT_EQ(response->Header("Connection"), "close");
  // Once the last request has finished, the shutdown timeout is not waited for.
  EXPECT_TRUE(RunEnds(60s));
  EXPECT_TRUE(stopping_called_);
  EXPECT_THROW(TestConnection{port_}, std::runtime_error);
}

// Clients that never finish their request or never take their reply: each state has a timeout
// of its own far longer than the shutdown timeout, which alone ends them.
class HttpShutdownTest : public HttpServerTest {
 protected:
  HttpShutdownTest() {
    limits_.HeadTimeout = 300s;
    limits_.BodyTimeout = 300s;
    limits_.WriteTimeout = 300s;
    limits_.ShutdownTimeout = 1s;
  }
};

TEST_F(HttpShutdownTest, ConnectionsStillBusyAfterTheShutdownTimeoutAreClosed) {
  const struct {
    std::string_view name;
    std::string sent;
  } cases[] = {
      {"a head trickled", "GET /x HTTP/1.1\r\nHost: x\r\nX-Slow: a"},
      {"a body trickled", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nab"},
      {"a reply never read", RawRequest("GET", "/large", {}, "")},
      // Aborted when its connection is closed, so that the work stops.
      {"a request at work", RawRequest("POST", "/until-aborted", {}, "x")},
  };
  std::vector<std::unique_ptr<TestConnection>> clients;
  for (const auto& c : cases) {
    clients.push_back(std::make_unique<TestConnection>(port_));
    ASSERT_TRUE(clients.back()->Send(c.sent)) << c.name;
  }
  // The reply of 64 MiB is on its way, the head and the body are not complete.
  std::this_thread::sleep_for(500ms);
  server_->Stop();
  EXPECT_TRUE(RunEnds(60s));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_TRUE(clients[i]->WaitClosed(10s)) << cases[i].name;
  }
}

// Bodies of 1000 bytes against an in-flight budget of 1500 bytes: one fits at a time. Replies
// are not abandoned however long they are held.
class HttpInFlightTest : public HttpServerTest {
 protected:
  HttpInFlightTest() {
    limits_.MaxInFlightBytes = 1500;
    limits_.ReplyGrace = 300s;
  }

  // A client that sends a head of 1000 bytes of body and waits for "100 Continue" before it
  // sends the body: the sign that the server has started to read the body.
  static constexpr std::string_view kAwaitingPost =
      "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1000\r\n\r\n";

  // The body of `client` is read and echoed once its turn comes.
  static void ExpectServedInTurn(TestConnection& client) {
    std::optional<TestResponse> interim = client.ReadResponse();
    ASSERT_TRUE(interim.has_value());
    EXPECT_EQ(interim->Status, 100);
    ASSERT_TRUE(client.Send(std::string(1000, 'w')));
    std::optional<TestResponse> response = client.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Body, std::string(1000, 'w'));
  }

  // A request without a body is served while bodies wait.
  void ExpectBodilessServed() {
    TestConnection other(port_);
    ASSERT_TRUE(other.Send(RawRequest("GET", "/x", {}, "")));
    std::optional<TestResponse> response = other.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
  }
};

TEST_F(HttpInFlightTest, ABodyIsReadOnlyOnceItFitsBesideTheBodiesHeld) {
  TestConnection held(port_);
  ASSERT_TRUE(held.Send(RawRequest("POST", "/hold-body", {}, std::string(1000, 'h'))));
  held_.wait();
  TestConnection waiting(port_);
  ASSERT_TRUE(waiting.Send(kAwaitingPost));
  ExpectBodilessServed();
  EXPECT_FALSE(waiting.ReadResponse(500ms).has_value());

  Release();
  std::optional<TestResponse> first = held.ReadResponse();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Body, std::string(1000, 'h'));
  ExpectServedInTurn(waiting);
}

TEST_F(HttpInFlightTest, AReplyNotYetSentHoldsBackBodies) {
  TestConnection slow(port_);
  ASSERT_TRUE(slow.Send(RawRequest("GET", "/large", {}, "")));
  // The reply's first bytes have come: it is counted from before its write began.
  ASSERT_TRUE(slow.Receive(60s));
  TestConnection waiting(port_);
  ASSERT_TRUE(waiting.Send(kAwaitingPost));
  ExpectBodilessServed();
  EXPECT_FALSE(waiting.ReadResponse(500ms).has_value());

  // The slow reader leaves: its reply is let go.
  slow.Reset();
  ExpectServedInTurn(waiting);
}

// Room for one reply of /large and a body beside it, not for two such replies; a reply not taken
// for a second may be abandoned, and a reply may take two minutes to be written.
class HttpReplyGraceTest : public HttpInFlightTest {
 protected:
  HttpReplyGraceTest() {
    limits_.MaxInFlightBytes = (64 << 20) + 1500;
    limits_.ReplyGrace = 1s;
    limits_.WriteTimeout = 120s;
  }

  // Asks for /large on `connection`, and waits until the reply's write has begun.
  void AskLarge(TestConnection& connection) {
    ASSERT_TRUE(connection.Send(RawRequest("GET", "/large", {}, "")));
    ASSERT_TRUE(connection.Receive(60s));
  }
};

TEST_F(HttpReplyGraceTest, TheReplyHeldTheLongestIsAbandonedOnceABodyWaitsForItsRoom) {
  TestConnection older(port_);
  AskLarge(older);
  TestConnection younger(port_);
  AskLarge(younger);
  TestConnection waiting(port_);
  ASSERT_TRUE(waiting.Send(kAwaitingPost));

  ExpectServedInTurn(waiting);
  // The older reader's connection was closed before it could take its whole reply; the younger
  // one's reply, no longer in the way once the body was read, is written to its end.
  EXPECT_FALSE(older.ReadResponse().has_value());
  std::optional<TestResponse> response = younger.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Body.size(), 64u << 20);
}

TEST_F(HttpReplyGraceTest, ASlowReaderKeepsItsReplyWhileNoBodyWaits) {
  TestConnection slow(port_);
  AskLarge(slow);
  std::this_thread::sleep_for(2500ms);  // past the grace
  // A body that fits beside the reply does not wait for room.
  TestConnection other(port_);
  ASSERT_TRUE(other.Send(RawRequest("POST", "/echo", {}, std::string(1000, 'o'))));
  std::optional<TestResponse> echoed = other.ReadResponse();
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->Body, std::string(1000, 'o'));

  std::optional<TestResponse> response = slow.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, 200);
  EXPECT_EQ(response->Body.size(), 64u << 20);
}

TEST(HttpServerListenTest, AddressInUseIsAnError) {
  auto make = [] {
    return std::make_unique<HttpServer>(
        [](std::shared_ptr<HttpContext> context) { context->Complete(); },
        [](const HttpRequest&, HttpResponse&, std::exception_ptr) {},
        [](std::function<void()> work) { work(); }, LoggerFactory({}).CreateLogger("Tavel.Server"));
  };
  auto first = make();
  std::string address = first->Listen({{ListenUrl::Kind::kAddress, "127.0.0.1", 0}}).front();
  uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  try {
    make()->Listen({{ListenUrl::Kind::kAddress, "127.0.0.1", port}});
    ADD_FAILURE() << "bound twice";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to bind to address " + address + ": Address already in use.");
  }
}

}  // namespace
}  // namespace Tavel
