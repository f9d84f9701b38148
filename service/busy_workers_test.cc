// The tavel program with its workers under long work: requests with long lines take at most
// half of the workers while short requests are answered, and the work of clients that have gone
// is dropped before it starts or abandoned between lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "tavel_test_process.h"

namespace Tavel {
namespace {

using namespace std::chrono_literals;

// Long lines a little above the shortest long line (16,384 units); 60 of them fill most of a
// body and take seconds to convert even in a fast build.
constexpr std::size_t kLongLine = 16400;
constexpr int kLinesOfLongWork = 60;

constexpr int kWorkDropped = 40;
constexpr int kRequestAbandoned = 41;

// A text of `count` lines of "a", joined with "\n" as JSON writes it.
std::string LongLines(int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k > 0) text += "\\n";
    text.append(kLongLine, 'a');
  }
  return text;
}

std::string Reply(std::string_view text) {
  return R"j({"Code":0,"Text":")j" + std::string(text) + R"j("})j";
}

std::string TextRequest(std::string_view text) {
  return PostJson(R"j({"Text":")j" + std::string(text) + R"j("})j");
}

const std::string kLongRequest = TextRequest(LongLines(kLinesOfLongWork));
const std::string kLongReply = Reply(LongLines(kLinesOfLongWork));
const std::string kNormalRequest = TextRequest(R"(君の声\n夜風の街)");
const std::string kNormalReply = Reply(R"(君(きみ)の声(こえ)\n夜風(よかぜ)の街(まち))");

class BusyWorkersTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = tavel_.WaitListening();
    // The dictionary is opened by the first conversion: not during the cases.
    ExpectOthersServed();
  }

  void TearDown() override {
    ExpectOthersServed();
    EXPECT_EQ(tavel_.Stop(SIGTERM), 0) << tavel_.Output();
    for (const LogEntry& entry : ParseLog(tavel_.Output())) {
      EXPECT_TRUE(entry.Level == "info" || entry.Level == "dbug")
          << entry.Level << ": " << entry.Message;
    }
  }

  // A normal request on a connection of its own gets its right answer.
  void ExpectOthersServed() {
    TestConnection connection(port_);
    ASSERT_TRUE(connection.Send(kNormalRequest));
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body, kNormalReply);
  }

  // Connections that have each sent the long request.
  std::vector<std::unique_ptr<TestConnection>> SendLongRequests(std::size_t count) {
    std::vector<std::unique_ptr<TestConnection>> connections;
    for (std::size_t i = 0; i < count; ++i) {
      connections.push_back(std::make_unique<TestConnection>(port_));
      EXPECT_TRUE(connections.back()->Send(kLongRequest));
    }
    // Time for their work to begin; nothing below depends on how much of it is done.
    std::this_thread::sleep_for(1s);
    return connections;
  }

  // The debug entries of the server with `event_id`, once there are `count` of them (or after
  // a minute).
  std::vector<LogEntry> WaitForEntries(int event_id, std::size_t count) {
    std::vector<LogEntry> entries;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      entries.clear();
      for (LogEntry& entry : ParseLog(tavel_.Output())) {
        if (entry.Category == "Tavel.Server" && entry.EventId == event_id) {
          EXPECT_EQ(entry.Level, "dbug");
          entries.push_back(std::move(entry));
        }
      }
      if (entries.size() >= count) break;
    }
    return entries;
  }

  const std::size_t workers_ = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t slots_ = std::max<std::size_t>(workers_ / 2, 1);
  TavelProcess tavel_{
      {"TAVEL_URLS=http://127.0.0.1:0", "TAVEL_Logging__LogLevel__Tavel.Server=Debug"}};
  uint16_t port_ = 0;
};

TEST_F(BusyWorkersTest, LongLinesLeaveWorkersForShortRequests) {
  if (workers_ < 2) GTEST_SKIP() << "with one worker, long lines take it";
  // As many long requests as there are workers: they would take every one of them.
  auto long_requests = SendLongRequests(workers_);
  for (int i = 0; i < 3; ++i) ExpectOthersServed();
  for (auto& connection : long_requests) {
    EXPECT_FALSE(connection->ReadResponse(100ms).has_value())
        << "a long request was answered before the short ones";
  }
  // The ones that waited for a slot are answered too.
  for (auto& connection : long_requests) {
    std::optional<TestResponse> response = connection->ReadResponse(600s);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_TRUE(response->Body == kLongReply) << response->Body.substr(0, 100);
  }
}

TEST_F(BusyWorkersTest, WorkOfClientsThatLeftIsDroppedBeforeItStarts) {
  // Long requests that stay take every slot; those of the clients that leave wait behind them.
  auto staying = SendLongRequests(slots_);
  const struct {
    std::string_view how;
    bool reset;
  } leaving[] = {{"closed", false}, {"reset", true}, {"closed", false}, {"reset", true}};
  for (const auto& client : leaving) {
    SCOPED_TRACE(client.how);
    TestConnection connection(port_);
    ASSERT_TRUE(connection.Send(TextRequest(LongLines(2))));
    if (client.reset) connection.Reset();
  }
  ExpectOthersServed();
  for (auto& connection : staying) {
    std::optional<TestResponse> response = connection->ReadResponse(600s);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
  }
  EXPECT_EQ(WaitForEntries(kWorkDropped, std::size(leaving)).size(), std::size(leaving));
  EXPECT_TRUE(WaitForEntries(kRequestAbandoned, 0).empty());
}

TEST_F(BusyWorkersTest, ConversionOfAClientThatLeftStopsBetweenLines) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    auto connections = SendLongRequests(1);
    std::this_thread::sleep_for(1s);  // well into its lines
    if (reset) connections[0]->Reset();
    connections.clear();
    std::vector<LogEntry> abandoned = WaitForEntries(kRequestAbandoned, reset ? 2 : 1);
    ASSERT_EQ(abandoned.size(), reset ? 2u : 1u);
    const std::string& message = abandoned.back().Message;
    EXPECT_NE(message.find("The conversion was abandoned after "), std::string::npos) << message;
    EXPECT_EQ(message.find(" after " + std::to_string(kLinesOfLongWork) + " of"), std::string::npos)
        << message;
    ExpectOthersServed();
  }
}

}  // namespace
}  // namespace Tavel
