// The tavel program against hostile and broken input: every case gets the status a user should
// get, a normal request alongside still gets its right answer, and the program stops cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "connection_registry.h"
#include "http_server.h"
#include "http_test_client.h"
#include "tavel_test_process.h"

namespace Tavel {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBodyLimit = 1024 * 1024;

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

std::string Reply(std::string_view text) {
  return R"j({"Code":0,"Text":")j" + std::string(text) + R"j("})j";
}

// The request of one `Text`, padded with blanks after the object to `size` bytes.
std::string TextBody(std::string_view text, std::size_t size = 0) {
  std::string body = R"j({"Text":")j" + std::string(text) + R"j("})j";
  if (body.size() < size) body.append(size - body.size(), ' ');
  return body;
}

// The head of a chunked POST to "/convert", with `fields` after Host.
std::string ChunkedHead(std::string_view fields = "") {
  return "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(fields) +
         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// A chunked request of `body` in pieces of 64 KiB.
std::string ChunkedPost(std::string_view body) {
  std::string request = ChunkedHead();
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    std::string_view chunk = body.substr(at, kChunk);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    request += size;
    request += chunk;
    request += "\r\n";
  }
  return request + "0\r\n\r\n";
}

// Large bodies are compared by size and first difference, not printed whole.
void ExpectSameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  ADD_FAILURE() << "sizes " << actual.size() << " and " << expected.size()
                << ", first difference at byte " << at << ": "
                << actual.substr(at > 20 ? at - 20 : 0, 60);
}

// The next response of `connection` has `status` and closes the connection.
void ExpectAnsweredAndClosed(TestConnection& connection, int status) {
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, status);
  EXPECT_EQ(response->Header("Connection"), "close");
  EXPECT_TRUE(connection.WaitClosed());
}

const std::string kNormalRequest = PostJson(TextBody(R"(君の声\n夜風の街)"));
const std::string kNormalReply = Reply(R"(君(きみ)の声(こえ)\n夜風(よかぜ)の街(まち))");

class HostileInputTest : public testing::Test {
 protected:
  void SetUp() override { port_ = tavel_.WaitListening(); }

  void TearDown() override {
    ExpectOthersServed();
    EXPECT_EQ(tavel_.Stop(SIGTERM), 0) << tavel_.Output();
    // No case here is a failure of the program's own.
    for (const LogEntry& entry : ParseLog(tavel_.Output())) {
      EXPECT_TRUE(entry.Level == "info") << entry.Level << ": " << entry.Message;
    }
  }

  // A normal request on a connection of its own gets its right answer.
  void ExpectOthersServed() {
    std::optional<TestResponse> response = Exchange(kNormalRequest);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body, kNormalReply);
  }

  std::optional<TestResponse> Exchange(std::string_view request) {
    TestConnection connection(port_);
    if (!connection.Send(request)) return std::nullopt;
    return connection.ReadResponse();
  }

  TavelProcess tavel_{{"TAVEL_URLS=http://127.0.0.1:0"}};
  uint16_t port_ = 0;
};

// A line of one character class that fills a body of exactly the limit: no dictionary word
// begins in "a" or U+3000, whose categories group characters into unknown words, while "あ"
// and "漢" begin words at every position.
TEST_F(HostileInputTest, ALineOfOneClassFillsTheWholeBody) {
  const struct {
    std::string_view name, character, annotated;
  } cases[] = {
      {"hiragana", "あ", "あ"},
      {"latin", "a", "a"},
      {"kanji", "漢", "漢(かん)"},
      {"ideographic space", "\u3000", "\u3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = (kBodyLimit - TextBody("").size()) / c.character.size();
    std::string body = TextBody(Repeat(c.character, count), kBodyLimit);
    ASSERT_EQ(body.size(), kBodyLimit);
    TestConnection heavy(port_);
    ASSERT_TRUE(heavy.Send(PostJson(body)));
    ExpectOthersServed();
    std::optional<TestResponse> response = heavy.ReadResponse(600s);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    ExpectSameText(response->Body, Reply(Repeat(c.annotated, count)));
  }
}

// Clients that never read their replies hold the in-flight budget (64 MiB) until a body waits
// for room: then the replies held the longest past the grace are given up and their connections
// reset, only as many as the body needs; it is read and answered, and the other replies are
// still written whole once read.
TEST_F(HostileInputTest, RepliesNeverReadMakeRoomForABodyThatWaits) {
  // Lines short enough to run on every worker; each reply is 3.7 times its request, and 20 of
  // them exceed the budget.
  constexpr std::size_t kLines = 349;
  const std::string line = Repeat("漢", 1000);
  const std::string text = Repeat(line + "\\n", kLines - 1) + line;
  ASSERT_LE(TextBody(text).size(), kBodyLimit);
  const std::string request = PostJson(TextBody(text));
  const std::string annotated = Repeat("漢(かん)", 1000);
  const std::string reply = Reply(Repeat(annotated + "\\n", kLines - 1) + annotated);

  std::vector<std::unique_ptr<TestConnection>> hoarders;
  for (int i = 0; i < 20; ++i) {
    hoarders.push_back(std::make_unique<TestConnection>(port_, 4096));
    ASSERT_TRUE(hoarders.back()->Send(request));
  }
  // Every reply is being written (or was already given up for a body of the others).
  std::optional<std::chrono::steady_clock::time_point> first_reply;
  for (auto& hoarder : hoarders) {
    hoarder->Receive(300s);
    if (!first_reply) first_reply = std::chrono::steady_clock::now();
  }

  TestConnection waiting(port_);
  ASSERT_TRUE(waiting.Send(request));
  std::optional<TestResponse> response = waiting.ReadResponse(300s);
  ASSERT_TRUE(response.has_value());
  // Not by the write timeout (60 s) of a reply, which would make room as well.
  EXPECT_LT(std::chrono::steady_clock::now() - *first_reply, 45s);
  EXPECT_EQ(response->Status, 200);
  ExpectSameText(response->Body, reply);
  ExpectOthersServed();

  int whole = 0;
  for (auto& hoarder : hoarders) {
    std::optional<TestResponse> held = hoarder->ReadResponse(300s);
    if (!held) continue;
    EXPECT_EQ(held->Status, 200);
    ExpectSameText(held->Body, reply);
    ++whole;
  }
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 20);
}

TEST_F(HostileInputTest, ABodyOfTheLimitIsReadAndOneByteMoreIsRefused) {
  const std::string at_limit = TextBody("漢字", kBodyLimit);
  std::optional<TestResponse> chunked = Exchange(ChunkedPost(at_limit));
  ASSERT_TRUE(chunked.has_value());
  EXPECT_EQ(chunked->Status, 200);
  EXPECT_EQ(chunked->Body, Reply("漢字(かんじ)"));

  const std::string over = at_limit + " ";
  for (const std::string& request : {ChunkedPost(over), PostJson(over)}) {
    TestConnection connection(port_);
    // The refusal may come before the whole body is sent.
    connection.Send(request);
    ExpectAnsweredAndClosed(connection, 413);
  }
}

TEST_F(HostileInputTest, BrokenAndOddBodiesGetTheirStatus) {
  const struct {
    std::string_view name;
    std::string body;
    int status;
    std::string reply = "";
  } cases[] = {
      {"10,000 empty lines", TextBody(Repeat("\\n", 10000)), 200, Reply(Repeat("\\n", 10000))},
      {"10,000 empty CR LF lines", TextBody(Repeat("\\r\\n", 10000)), 200,
       Reply(Repeat("\\r\\n", 10000))},
      {"NUL characters", TextBody(R"(\u0000漢\u0000字\u0000)"), 200,
       Reply(R"(\u0000漢(かん)\u0000字(じ)\u0000)")},
      {"a raw NUL in the text", std::string("{\"Text\":\"a\0b\"}", 14), 400},
      {"a raw NUL after the object", std::string("{\"Text\":\"a\"}\0{}", 15), 400},
      {"an overlong encoding", TextBody("\xC0\xAF"), 400},
      {"an encoded surrogate", TextBody("\xED\xA0\x80"), 400},
      {"a code point above U+10FFFF", TextBody("\xF4\x90\x80\x80"), 400},
      {"a stray continuation byte", TextBody("a\x80"), 400},
      {"a body that ends inside a character", "{\"Text\":\"\xE6\xBC", 400},
      {"invalid UTF-8 in an ignored name", "{\"\xFF\":1,\"Text\":\"a\"}", 400},
      {"100,000 levels in an ignored member",
       "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"Text\":\"a\"}", 400},
      {"a megabyte of unclosed arrays", std::string(kBodyLimit, '['), 400},
      {"nesting within the depth limit",
       "{\"x\":" + std::string(60, '[') + std::string(60, ']') + ",\"Text\":\"a\"}", 200,
       Reply("a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TestResponse> response = Exchange(PostJson(c.body));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, c.status);
    ExpectSameText(response->Body, c.reply);
    ExpectOthersServed();
  }
}

TEST_F(HostileInputTest, PipelinedRequestsAreAnsweredInOrder) {
  TestConnection connection(port_);
  ASSERT_TRUE(connection.Send(PostJson(TextBody("漢字")) + PostJson("null") +
                              RawRequest("GET", "/", {}, "") + kNormalRequest +
                              PostJson(TextBody(Repeat("\\n", 1000)))));
  const struct {
    int status;
    std::optional<std::string> body;
  } expected[] = {{200, Reply("漢字(かんじ)")},
                  {400, ""},
                  {200, std::nullopt},
                  {200, kNormalReply},
                  {200, Reply(Repeat("\\n", 1000))}};
  for (const auto& e : expected) {
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, e.status);
    if (e.body) {
      EXPECT_EQ(response->Body, *e.body);
    }
  }

  // A refusal that leaves its body unread closes the connection: what follows it is not read.
  TestConnection refused(port_);
  ASSERT_TRUE(refused.Send(kNormalRequest +
                           RawRequest("POST", "/convert", {{"Content-Type", "text/plain"}}, "{}") +
                           kNormalRequest));
  EXPECT_EQ(refused.ReadResponse()->Body, kNormalReply);
  ExpectAnsweredAndClosed(refused, 415);
}

TEST_F(HostileInputTest, ClientsThatLeaveMidRequestAffectNoOne) {
  const std::string slow = PostJson(TextBody(Repeat("a", 100000)));
  const std::string head_only = slow.substr(0, slow.find("\r\n\r\n") + 4);
  const std::string chunked = ChunkedPost(TextBody("漢字"));
  const struct {
    std::string_view what;
    std::string sent;
    bool reset;
  } cases[] = {
      {"a head without its body", head_only, false},
      {"half a body", slow.substr(0, head_only.size() + 50000), false},
      {"half a body, reset", slow.substr(0, head_only.size() + 50000), true},
      {"half a chunk", chunked.substr(0, chunked.size() - 12), false},
      {"a whole request, gone before the reply", slow, false},
      {"a whole request, reset before the reply", slow, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = std::make_unique<TestConnection>(port_);
    ASSERT_TRUE(connection->Send(c.sent));
    if (c.reset) connection->Reset();
    connection.reset();
    ExpectOthersServed();
  }
}

// Idle connections (connected and silent, or kept alive after a request) and connections that
// trickle a head, more than the program has descriptors for: the idle ones longest idle make
// room, the trickling ones stay, and a new client's conversion is answered. The head timeout
// (60 s) would make room too, but too late for the new client's timeout.
TEST(HostileConnectionsTest, IdleConnectionsMakeRoomForANewClient) {
  constexpr std::size_t kIdle = 1100;
  constexpr std::size_t kTrickling = 100;
  constexpr std::size_t kReorder = 16;
  const std::size_t hard = RaiseDescriptorLimit();  // for this process's own sockets
  if (hard < kIdle + kTrickling + 64) {
    GTEST_SKIP() << "the hard limit of descriptors, " << hard << ", is too low for the clients";
  }
  const struct {
    std::string_view name;
    DescriptorLimit limit;
    bool kept_alive;  // each idle connection made a request first
  } cases[] = {
      {"hard limit 1,024, silent", {1024, 1024}, false},
      {"hard limit 1,024, kept alive", {1024, 1024}, true},
      {"soft limit 1,024, raised at start", {1024, hard}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"}, {}, c.limit);
    const uint16_t port = tavel.WaitListening();
    std::vector<std::unique_ptr<TestConnection>> idle, trickling;
    for (std::size_t i = 0; i < kIdle; ++i) {
      idle.push_back(std::make_unique<TestConnection>(port));
      if (c.kept_alive) {
        ASSERT_TRUE(idle.back()->Send(RawRequest("GET", "/", {}, "")));
        std::optional<TestResponse> page = idle.back()->ReadResponse();
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->Status, 200);
      }
    }
    for (std::size_t i = 0; i < kTrickling; ++i) {
      trickling.push_back(std::make_unique<TestConnection>(port));
      ASSERT_TRUE(trickling.back()->Send("POST /convert HTTP/1.1\r\nHost: x\r\nX-Slow: a"));
    }

    TestConnection client(port);
    ASSERT_TRUE(client.Send(kNormalRequest));
    std::optional<TestResponse> response = client.ReadResponse(30s);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body, kNormalReply);

    // One idle connection made room for each connection beyond the cap, the longest idle first.
    const std::size_t cap = ConnectionCapacity(c.limit.Hard, HttpLimits{}.DescriptorReserve);
    const std::size_t connections = kIdle + kTrickling + 1;
    const std::size_t evicted = connections > cap ? connections - cap : 0;
    std::size_t closed = 0;
    for (std::size_t i = 0; i < kIdle; ++i) {
      // Closed ones show at once; a short wait suffices to see one closed that should not be.
      const bool gone = idle[i]->WaitClosed(i < evicted ? 10s : 1ms);
      closed += gone ? 1 : 0;
      if (!c.kept_alive) {
        EXPECT_EQ(gone, i < evicted) << "idle " << i;
      } else if (gone) {
        // A kept-alive connection turns idle once the server has finished writing its reply,
        // which may come after the client has read it and the next connection was accepted:
        // it then comes after the few accepted meanwhile in the idle order.
        EXPECT_LT(i, evicted + kReorder) << "idle " << i;
      }
    }
    EXPECT_EQ(closed, evicted);
    for (const auto& connection : trickling) {
      EXPECT_TRUE(connection->Send("a"));
      EXPECT_FALSE(connection->WaitClosed(1ms));
    }

    trickling.clear();
    idle.clear();
    EXPECT_EQ(tavel.Stop(SIGTERM), 0) << tavel.Output();
    for (const LogEntry& entry : ParseLog(tavel.Output())) {
      EXPECT_EQ(entry.Level, "info") << entry.Message;
    }
  }
}

// After SIGTERM a request still in flight gets the shutdown timeout (30 s) to finish; one whose
// body never ends is then closed, long before its body timeout (60 s), and the program exits 0.
TEST(HostileConnectionsTest, ARequestThatNeverEndsIsClosedAfterTheShutdownTimeout) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  TestConnection trickling(tavel.WaitListening());
  const std::string request = PostJson(TextBody("漢字"));
  ASSERT_TRUE(trickling.Send(request.substr(0, request.size() - 4)));
  std::this_thread::sleep_for(200ms);
  tavel.Signal(SIGTERM);
  EXPECT_EQ(tavel.WaitExit(50s), 0);
  EXPECT_TRUE(trickling.WaitClosed(1s));
  EXPECT_TRUE(tavel.WaitForOutput("Application is shutting down...", 1s));
  for (const LogEntry& entry : ParseLog(tavel.Output())) {
    EXPECT_EQ(entry.Level, "info") << entry.Message;
  }
}

// `body` in one chunk whose size is followed by `extension`, then the last chunk, whose size is
// followed by `last_extension`, then `trailers` (whole fields).
std::string OneChunk(std::string_view body, std::string_view extension = "",
                     std::string_view last_extension = "", std::string_view trailers = "") {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return size + std::string(extension) + "\r\n" + std::string(body) + "\r\n0" +
         std::string(last_extension) + "\r\n" + std::string(trailers) + "\r\n";
}

// `count` trailer fields of `size` bytes each, CR LF included.
std::string Trailers(std::size_t count, std::size_t size) {
  return Repeat("X-Trailer: " + std::string(size - 13, 'a') + "\r\n", count);
}

struct FramingCase {
  std::string_view name;
  std::string request;
  int status;
  bool closes;
};

// Sends the request of a case on a connection of its own: the status, then either the close (and
// no answer to anything sent after the refused request) or a normal request served on the same
// connection.
void ExpectFraming(uint16_t port, const FramingCase& c) {
  TestConnection connection(port);
  // A refusal may come before the whole request is sent.
  connection.Send(c.request);
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, c.status);
  if (c.status == 200) {
    EXPECT_EQ(response->Body, Reply("漢字(かんじ)"));
  }
  if (c.closes) {
    EXPECT_EQ(response->Header("Connection"), "close");
    EXPECT_TRUE(connection.WaitClosed());
    EXPECT_FALSE(connection.ReadResponse(1s).has_value()) << "more than one answer";
  } else {
    ASSERT_TRUE(connection.Send(kNormalRequest));
    std::optional<TestResponse> next = connection.ReadResponse();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Body, kNormalReply);
  }
}

TEST_F(HostileInputTest, ChunkLinesAndTrailersAreBounded) {
  const std::string body = TextBody("漢字");
  const FramingCase cases[] = {
      {"an extension of 4 KiB", ChunkedHead() + OneChunk(body, ";" + std::string(4095, 'x')), 200,
       false},
      {"an extension of 4 KiB and a byte",
       ChunkedHead() + OneChunk(body, ";" + std::string(4096, 'x')), 400, true},
      {"the last chunk's extension over 4 KiB",
       ChunkedHead() + OneChunk(body, "", ";" + std::string(5000, 'x')), 400, true},
      {"a chunk-size line of 1 MiB that never ends",
       ChunkedHead() + "1;" + std::string(kBodyLimit, 'x'), 400, true},
      {"20 KiB of trailers", ChunkedHead() + OneChunk(body, "", "", Trailers(20, 1024)), 200,
       false},
      {"30 KiB of trailers after a 3 KiB head",
       ChunkedHead("X-Pad: " + std::string(3000, 'p') + "\r\n") +
           OneChunk(body, "", "", Trailers(30, 1024)),
       431, true},
      {"one trailer field of 40 KiB", ChunkedHead() + OneChunk(body, "", "", Trailers(1, 40960)),
       431, true},
      {"1 MiB of trailers", ChunkedHead() + OneChunk(body, "", "", Trailers(1024, 1024)), 431,
       true},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFraming(port_, c);
    ExpectOthersServed();
  }
}

TEST_F(HostileInputTest, FramingThatCannotBeTrustedIsRefusedAndCloses) {
  const std::string body = TextBody("漢字");
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // A POST to "/convert" with `fields` after Host, then `payload`.
  auto post = [](std::string_view fields, std::string_view payload,
                 std::string_view version = "HTTP/1.1") {
    return "POST /convert " + std::string(version) +
           "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + std::string(fields) +
           "\r\n" + std::string(payload);
  };
  const std::string chunked = OneChunk(body);
  const FramingCase cases[] = {
      {"gzip, with a request as its body",
       post("Transfer-Encoding: gzip\r\n", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 400, true},
      {"identity", post("Transfer-Encoding: identity\r\n" + length, body), 400, true},
      {"chunked, gzip", post("Transfer-Encoding: chunked, gzip\r\n", chunked), 400, true},
      {"gzip, chunked", post("Transfer-Encoding: gzip, chunked\r\n", chunked), 400, true},
      {"chunked twice", post("Transfer-Encoding: chunked, chunked\r\n", chunked), 400, true},
      {"gzip and chunked in two fields",
       post("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked), 400, true},
      {"chunked, then a Content-Length", post("Transfer-Encoding: chunked\r\n" + length, chunked),
       400, true},
      {"a Content-Length, then chunked", post(length + "Transfer-Encoding: chunked\r\n", chunked),
       400, true},
      {"gzip, then a Content-Length", post("Transfer-Encoding: gzip\r\n" + length, body), 400,
       true},
      {"two different Content-Lengths", post(length + "Content-Length: 1\r\n", body), 400, true},
      {"a folded Transfer-Encoding", post("Transfer-Encoding:\r\n chunked\r\n", chunked), 400,
       true},
      {"a folded field", post(length + "X-Note: a\r\n\tb\r\n", body), 400, true},
      {"HTTP/1.0 and chunked", post("Transfer-Encoding: chunked\r\n", chunked, "HTTP/1.0"), 400,
       true},
      {"HTTP/1.1 without Host",
       "POST /convert HTTP/1.1\r\nContent-Type: application/json\r\n" + length + "\r\n" + body, 400,
       true},
      {"two Hosts", post("Host: 127.0.0.1\r\n" + length, body), 400, true},
      // Framing that is served as before.
      {"Chunked in capitals", post("Transfer-Encoding: CHUNKED\r\n", chunked), 200, false},
      {"the same Content-Length twice", post(length + length, body), 200, false},
      {"HTTP/1.0 without Host, kept alive",
       "POST /convert HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: application/json\r\n" +
           length + "\r\n" + body,
       200, false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFraming(port_, c);
    ExpectOthersServed();
  }
}

}  // namespace
}  // namespace Tavel
