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
// body.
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

  // How long the long request takes alone, from sending it to its reply. The cases scale their
  // waits to it: it differs tenfold between builds and machines.
  std::chrono::milliseconds LongWorkTime() {
    TestConnection connection(port_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection.Send(kLongRequest));
    std::optional<TestResponse> response = connection.ReadResponse(600s);
    EXPECT_TRUE(response.has_value() && response->Status == 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }

  // Connections that have each sent the long request, `settle` after the last was sent.
  std::vector<std::unique_ptr<TestConnection>> SendLongRequests(std::size_t count,
                                                                std::chrono::milliseconds settle) {
    std::vector<std::unique_ptr<TestConnection>> connections;
    for (std::size_t i = 0; i < count; ++i) {
      connections.push_back(std::make_unique<TestConnection>(port_));
      EXPECT_TRUE(connections.back()->Send(kLongRequest));
    }
    std::this_thread::sleep_for(settle);
    return connections;
  }

  // The debug entries of the server with `event_id`.
  std::vector<LogEntry> Entries(int event_id) {
    std::vector<LogEntry> entries;
    for (LogEntry& entry : ParseLog(tavel_.Output())) {
      if (entry.Category == "Tavel.Server" && entry.EventId == event_id) {
        EXPECT_EQ(entry.Level, "dbug");
        entries.push_back(std::move(entry));
      }
    }
    return entries;
  }

  // The debug entries of the server with `event_id`, once there are `count` of them (or after
  // a minute).
  std::vector<LogEntry> WaitForEntries(int event_id, std::size_t count) {
    std::vector<LogEntry> entries;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      entries = Entries(event_id);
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
  const std::chrono::milliseconds one = LongWorkTime();
  // At least as many long requests as there are workers, which would take every one of them,
  // and enough to hold the slots for four times the work of one.
  auto long_requests = SendLongRequests(std::max(workers_, 4 * slots_), one / 4);
  for (int i = 0; i < 3; ++i) ExpectOthersServed();
  for (auto& connection : long_requests) {
    EXPECT_FALSE(connection->ReadResponse(0ms).has_value())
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
  const std::chrono::milliseconds one = LongWorkTime();
  // Long requests that stay take every slot for three times the work of one; those of the
  // clients that leave wait behind them.
  auto staying = SendLongRequests(3 * slots_, one / 4);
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
  EXPECT_TRUE(Entries(kRequestAbandoned).empty());
}

TEST_F(BusyWorkersTest, ConversionOfAClientThatLeftStopsBetweenLines) {
  const std::chrono::milliseconds one = LongWorkTime();
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    // The client leaves halfway through its work. A machine busy with other work may make that
    // too early (its work had not begun: dropped) or too late (done): then it tries again,
    // leaving later or sooner.
    std::chrono::milliseconds into_its_lines = one / 2;
    std::optional<LogEntry> abandoned;
    for (int attempt = 0; attempt < 4 && !abandoned; ++attempt) {
      const std::size_t dropped_before = Entries(kWorkDropped).size();
      const std::size_t abandoned_before = Entries(kRequestAbandoned).size();
      auto connections = SendLongRequests(1, into_its_lines);
      if (reset) connections[0]->Reset();
      connections.clear();
      for (auto deadline = std::chrono::steady_clock::now() + 2 * one + 5s;
           std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        if (std::vector<LogEntry> entries = Entries(kRequestAbandoned);
            entries.size() > abandoned_before) {
          abandoned = entries.back();
          break;
        }
        if (Entries(kWorkDropped).size() > dropped_before) break;
      }
      if (abandoned) break;
      into_its_lines = Entries(kWorkDropped).size() > dropped_before ? into_its_lines * 3 / 2
                                                                     : into_its_lines / 2;
    }
    ASSERT_TRUE(abandoned.has_value()) << "the work was never abandoned between its lines";
    EXPECT_NE(abandoned->Message.find("The conversion was abandoned after "), std::string::npos)
        << abandoned->Message;
    EXPECT_EQ(abandoned->Message.find(" after " + std::to_string(kLinesOfLongWork) + " of"),
              std::string::npos)
        << abandoned->Message;
    ExpectOthersServed();
  }
}

}  // namespace
}  // namespace Tavel
