// The tavel program over real HTTP: started as a child process on a free port, with its log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "http_test_client.h"
#include "index_page.h"
#include "tavel_test_process.h"

namespace Tavel {
namespace {

using namespace std::chrono_literals;

// Category of the host's own entries at start and at shutdown; RequestEntries drops it so that
// entry counts depend only on the requests sent, and StartsWithTheHostEntries expects all four
// start entries under it.
constexpr std::string_view kLifetime = "Tavel.Hosting.Lifetime";
// The exact Content-Type that Json() requires on each successful conversion.
constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// An expected log entry; the message must start with `message`.
struct Event {
  // The short level tag as the log writes it, such as "dbug", "fail" or "info", compared exactly
  // with LogEntry::Level.
  std::string level;
  std::string category;
  // The number the log shows in brackets after the category, compared exactly.
  int id;
  // Only a prefix, so a case can check a message's first line and leave out what follows it.
  std::string message;
};

// What one case's response and log must be; a bare {404} still requires an empty body and no log
// entries, since the defaults are an empty body and no events.
struct Expected {
  int status;
  // Headers not named here are not checked.
  HttpHeaders headers = {};              // each present with exactly this value
  // The default "" requires an empty body; std::nullopt skips the body check.
  std::optional<std::string> body = "";  // none: not looked at
  // Entries expected in this order, right after the previous case's entries.
  std::vector<Event> events = {};
  bool body_is_prefix = false;  // the body starts with `body`
};

// One request, sent as raw bytes on a fresh connection, with its expected outcome per environment.
struct HttpCase {
  std::string name;
  std::string request;
  Expected production;
  // AnswersEachRequestAsExpected uses `production` in both environments when this is empty.
  std::optional<Expected> development = std::nullopt;  // none: as in production
};

std::string Post(const HttpHeaders& headers, std::string_view body) {
  return RawRequest("POST", "/convert", headers, body);
}

// Writes each UTF-16 code unit as two bytes, low byte first, with no byte order mark; '{' (0x007B)
// becomes 0x7B then 0x00.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A 200 with exactly kJsonType and exactly `body`, and no log entries.
Expected Json(std::string body) { return {200, {{"Content-Type", std::string(kJsonType)}}, body}; }

// A debug entry from request binding; the cases use id 1 for a failed body read, 2 for unreadable
// JSON, 5 for a missing body and 6 for a wrong media type.
Event Binding(int id, std::string message) {
  return {"dbug", "Tavel.RequestBinding", id, std::move(message)};
}

// Because ExpectEvent compares a prefix, Unhandled("") checks only the fixed first line and
// accepts any error description after it.
Event Unhandled(std::string error) {
  return {"fail", "Tavel.Server", 13,
          "An unhandled exception was thrown by the application while serving POST /convert.\n" +
              error};
}

// What binding reports when the body is absent, of length zero, or the JSON literal null.
const std::string kNoBody =
    "Implicit body inferred for parameter \"i\" but no body was provided. Did you mean to use a "
    "Service instead?";
const std::string kBadJson = "Failed to read parameter \"Input i\" from the request body as JSON.";
// Type-name prefixes that start an error's description in the development responses.
const std::string kBadRequest = "Tavel::BadHttpRequestError: ";
const std::string kJsonError = "Tavel::JsonError: ";
const std::string kNoText = "Lexana::ArgumentNullError: Value cannot be null. (Parameter 'Text')";
// The message for a charset the service does not accept; the cases use it for "nonesuch" and for
// "utf-7".
std::string UnknownCharset(std::string_view charset) {
  return "Lexana::InvalidOperationError: Unable to read the request as JSON because the request "
         "content type charset '" +
         std::string(charset) + "' is not a known encoding.";
}
const std::string kUnknownCharset = UnknownCharset("nonesuch");

// A refusal raised in the development environment: its status, its description and its entry.
Expected Raised(int status, const std::string& message) {
  // In development the refusal is raised: the description becomes a plain-text body ending in a
  // newline and one Unhandled entry; Raised(400, kNoBody) expects the body
  // "Tavel::BadHttpRequestError: Implicit body inferred..." plus "\n".
  std::string description = kBadRequest + message;
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}},
          description + "\n",
          {Unhandled(description)}};
}

// The same with the JSON error inside.
Expected RaisedJsonError() {
  // The outer error, then " ---> " on a new line, then the inner JSON error's type; only a prefix
  // is compared, because the inner error's own message follows and differs by case.
  std::string description = kBadRequest + kBadJson + "\n ---> " + kJsonError;
  return {400,
          {{"Content-Type", "text/plain; charset=utf-8"}},
          description,
          {Unhandled(description)},
          /*body_is_prefix=*/true};
}

// Built once and run in order against one process, whose log entries are counted cumulatively.
// BodyOverTheLimit sends only a head with Content-Length 1048577, one byte over the 1048576 limit,
// so it is refused before any body. PostOnThePage replaces the 8 characters "/convert" after "POST
// " with "/".
const std::vector<HttpCase>& Cases() {
  static const std::vector<HttpCase> cases = {
      {"Page",
       RawRequest("GET", "/", {}, ""),
       {200,
        {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(IndexPage.size())}},
        std::string(IndexPage)}},
      {"AsThePageSendsIt",
       Post({{"Content-Type", "application/json;charset=UTF-8"}},
            R"j({"Prefix":true,"Postfix":true,"Lyric":true,"Text":"漢字"})j"),
       Json(R"j({"Code":0,"Text":"漢字(かんじ)"})j")},
      {"NotJsonAtTheGate",
       Post({{"Content-Type", "text/plain"}}, R"j({"Text":"a"})j"),
       {415, {{"Connection", "close"}}}},
      {"NoContentType",
       Post({}, R"j({"Text":"a"})j"),
       {415,
        {{"Connection", "close"}},
        "",
        {Binding(6, "Expected a supported JSON media type but got \"(none)\".")}},
       Raised(415, "Expected a supported JSON media type but got \"\".")},
      {"EmptyContentType",
       Post({{"Content-Type", ""}}, R"j({"Text":"a"})j"),
       {415, {}, "", {Binding(6, "Expected a supported JSON media type but got \"\".")}},
       Raised(415, "Expected a supported JSON media type but got \"\".")},
      {"NoContentTypeNoBody",
       Post({}, ""),
       {400, {}, "", {Binding(5, kNoBody)}},
       Raised(400, kNoBody)},
      {"ContentLengthZero",
       Post({{"Content-Type", "application/json"}, {"Content-Length", "0"}}, ""),
       {400, {}, "", {Binding(5, kNoBody)}},
       Raised(400, kNoBody)},
      {"ChunkedWithoutData",
       Post({{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}, "") +
           "0\r\n\r\n",
       {400, {}, "", {Binding(2, kBadJson + "\n" + kJsonError)}},
       RaisedJsonError()},
      {"Null", PostJson("null"), {400, {}, "", {Binding(5, kNoBody)}}, Raised(400, kNoBody)},
      {"Unclosed", PostJson("{"), {400, {}, "", {Binding(2, kBadJson)}}, RaisedJsonError()},
      {"Array", PostJson("[]"), {400, {}, "", {Binding(2, kBadJson)}}, RaisedJsonError()},
      {"TrailingText", PostJson("{} x"), {400, {}, "", {Binding(2, kBadJson)}}, RaisedJsonError()},
      {"InvalidUtf8",
       PostJson("{\"Text\":\"\xC3\x28\"}"),
       {400, {}, "", {Binding(2, kBadJson)}},
       RaisedJsonError()},
      {"FlagAsString",
       PostJson(R"j({"Prefix":"yes","Text":"a"})j"),
       {400, {}, "", {Binding(2, kBadJson)}},
       RaisedJsonError()},
      {"EmptyObjectHasNoText",
       PostJson("{}"),
       {500, {}, "", {Unhandled(kNoText)}},
       Expected{500,
                {{"Content-Type", "text/plain; charset=utf-8"}},
                kNoText + "\n",
                {Unhandled(kNoText)}}},
      {"StructuredSyntaxSuffix",
       Post({{"Content-Type", "application/ld+json"}}, R"j({"Text":"字"})j"),
       Json(R"j({"Code":0,"Text":"字(じ)"})j")},
      {"Utf16Charset",
       Post({{"Content-Type", "application/json; charset=utf-16"}},
            Utf16Le(u"{\"Text\":\"漢字\"}")),
       Json(R"j({"Code":0,"Text":"漢字(かんじ)"})j")},
      {"UnknownCharset",
       Post({{"Content-Type", "application/json; charset=nonesuch"}}, "{}"),
       {500, {{"Connection", "close"}}, "", {Unhandled(kUnknownCharset)}},
       Expected{
           500, {{"Connection", "close"}}, kUnknownCharset + "\n", {Unhandled(kUnknownCharset)}}},
      // A charset the C library knows but a client of this service does not send: here a whole
      // object in UTF-7, where none of its characters shows.
      {"Utf7Charset",
       Post({{"Content-Type", "application/json; charset=utf-7"}},
            "+AHsAIgBUAGUAeAB0ACIAOgAiAGEAIgB9-"),
       {500, {{"Connection", "close"}}, "", {Unhandled(UnknownCharset("utf-7"))}},
       Expected{500,
                {{"Connection", "close"}},
                UnknownCharset("utf-7") + "\n",
                {Unhandled(UnknownCharset("utf-7"))}}},
      {"LowerCaseMembers", PostJson(R"j({"text":"黑い猫","prefix":false})j"),
       Json(R"j({"Code":1,"Text":"黑()い猫(ねこ)"})j")},
      {"PrefixReplacesVariants", PostJson(R"j({"Text":"黑い猫"})j"),
       Json(R"j({"Code":0,"Text":"黒(くろ)い猫(ねこ)"})j")},
      {"WithoutLyric", PostJson(R"j({"Text":"一人","Lyric":false})j"),
       Json(R"j({"Code":0,"Text":"一(いち)人(にん)"})j")},
      {"CrLfKeepsALoneLineFeed", PostJson(R"j({"Text":"漢字\r\n漢\n字\r\n"})j"),
       Json(R"j({"Code":0,"Text":"漢字(かんじ)\r\n漢(かん)\n字(じ)\r\n"})j")},
      {"LoneCarriageReturns", PostJson(R"j({"Text":"漢\r字\r"})j"),
       Json(R"j({"Code":0,"Text":"漢(かん)\r字(じ)\r"})j")},
      {"LineFeedKeepsACarriageReturn", PostJson(R"j({"Text":"漢\r字\n"})j"),
       Json(R"j({"Code":0,"Text":"漢(かん)\r字(じ)\n"})j")},
      {"WhitespaceAndHtmlAsTheyAre", PostJson(R"j({"Text":"<b> & 'x'\t\"\u3000\""})j"),
       Json(R"j({"Code":0,"Text":"<b> & 'x'\t\"　\""})j")},
      {"EmptyText", PostJson(R"j({"Text":""})j"), Json(R"j({"Code":0,"Text":""})j")},
      {"FailingLine",
       PostJson(R"j({"Text":"漢字\n\uffff"})j"),
       {500, {}, "", {Unhandled("")}},
       Expected{500, {}, std::nullopt, {Unhandled("")}}},
      {"BodyOverTheLimit",
       "POST /convert HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 1048577\r\n\r\n",
       {413,
        {{"Connection", "close"}},
        "",
        {Binding(1, "Reading the request body failed with an IOException.\n" + kBadRequest +
                        "Request body too large. The max request body size is 1048576 bytes.")}}},
      {"UnknownPath", RawRequest("GET", "/index.html", {}, ""), {404}},
      {"GetOnConvert", RawRequest("GET", "/convert", {}, ""), {405, {{"Allow", "POST"}}}},
      {"PostOnThePage",
       Post({{"Content-Type", "application/json"}}, "{}").replace(5, 8, "/"),
       {405, {{"Allow", "GET"}}}},
  };
  return cases;
}

// The entries apart from the host's start and stop.
std::vector<LogEntry> RequestEntries(const TavelProcess& tavel) {
  std::vector<LogEntry> entries = ParseLog(tavel.Output());
  // Without this the start entries would shift every index that AnswersEachRequestAsExpected uses.
  std::erase_if(entries, [](const LogEntry& entry) { return entry.Category == kLifetime; });
  return entries;
}

// Waits until the log holds `count` request entries, or a while longer for entries that never
// come.
std::vector<LogEntry> WaitForEntries(const TavelProcess& tavel, std::size_t count) {
  // Bounds the wait when fewer entries arrive than expected; the caller's ASSERT_GE then fails and
  // prints the whole output.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<LogEntry> entries = RequestEntries(tavel);
  // Polls every 10 ms, reparsing the full output each time, until enough entries are there or the
  // deadline passes.
  while (entries.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    entries = RequestEntries(tavel);
  }
  return entries;
}

void ExpectEvent(const LogEntry& entry, const Event& event) {
  // Level, category and id must match exactly; the message need only start with the expected text.
  EXPECT_EQ(entry.Level, event.level);
  EXPECT_EQ(entry.Category, event.category);
  EXPECT_EQ(entry.EventId, event.id);
  EXPECT_TRUE(entry.Message.starts_with(event.message))
      << "message: " << entry.Message << "\nexpected to start with: " << event.message;
}

// Parameterised by the environment name passed to the program.
class TavelHttpTest : public testing::TestWithParam<std::string> {};

TEST_P(TavelHttpTest, AnswersEachRequestAsExpected) {
  // Selects each case's development outcome where it has one.
  bool development = GetParam() == "Development";
  // Port 0 lets the system choose a free port, which WaitListening reports; the Debug default
  // level makes the binding's dbug entries appear.
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0", "TAVEL_ENVIRONMENT=" + GetParam(),
                      "TAVEL_Logging__LogLevel__Default=Debug"});
  uint16_t port = tavel.WaitListening();
  // Request entries matched so far; each case's entries are looked for right after these.
  std::size_t logged = 0;
  for (const HttpCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Falls back to the production outcome when the case gives no development one.
    const Expected& expected = development && c.development ? *c.development : c.production;
    // A new connection per case, since several cases expect the server to answer with "Connection:
    // close".
    TestConnection connection(port);
    ASSERT_TRUE(connection.Send(c.request));
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, expected.status);
    for (const auto& [name, value] : expected.headers) {
      EXPECT_EQ(response->Header(name), value) << name;
    }
    // FailingLine's development outcome has no body, so its body is not checked.
    if (expected.body && expected.body_is_prefix) {
      EXPECT_TRUE(response->Body.starts_with(*expected.body)) << response->Body;
    } else if (expected.body) {
      EXPECT_EQ(response->Body, *expected.body);
    }

    // Waits for the cumulative count, so a case's late entries are not mistaken for the next
    // case's.
    std::vector<LogEntry> entries = WaitForEntries(tavel, logged + expected.events.size());
    ASSERT_GE(entries.size(), logged + expected.events.size()) << tavel.Output();
    for (std::size_t i = 0; i < expected.events.size(); ++i) {
      ExpectEvent(entries[logged + i], expected.events[i]);
    }
    logged += expected.events.size();
  }
  // SIGTERM must end the program with exit code 0.
  EXPECT_EQ(tavel.Stop(SIGTERM), 0);
  // After shutdown, no request entry beyond those expected may have been written, which catches a
  // stray entry from any case.
  EXPECT_EQ(RequestEntries(tavel).size(), logged) << tavel.Output();
  // The shutdown entry must be the last thing written.
  EXPECT_TRUE(
      tavel.Output().ends_with("info: Tavel.Hosting.Lifetime[0]\n"
                               "      Application is shutting down...\n"))
      << tavel.Output();
}

// Each instance is named after its environment.
INSTANTIATE_TEST_SUITE_P(Environments, TavelHttpTest, testing::Values("Production", "Development"),
                         [](const auto& info) { return info.param; });

TEST(TavelHostTest, StartsWithTheHostEntries) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  uint16_t port = tavel.WaitListening();
  // Waits for the last of the four start entries, so the count below is complete.
  ASSERT_TRUE(tavel.WaitForOutput("Content root path: "));
  std::vector<LogEntry> entries = ParseLog(tavel.Output());
  // Exactly the host's four entries and nothing else; with no environment set the program reports
  // Production.
  ASSERT_EQ(entries.size(), 4u) << tavel.Output();
  std::vector<std::string> messages;
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.Level, "info");
    EXPECT_EQ(entry.Category, kLifetime);
    messages.push_back(entry.Message);
  }
  // The listening entry carries id 14.
  EXPECT_EQ(entries[0].EventId, 14);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Now listening on: http://127.0.0.1:" + std::to_string(port),
                                      "Application started. Press Ctrl+C to shut down.",
                                      "Hosting environment: Production",
                                      "Content root path: " + tavel.WorkingDirectory().string()}));
  // SIGINT must also end the program with exit code 0.
  EXPECT_EQ(tavel.Stop(SIGINT), 0);
}

// Three conversions and then the page on one connection; each must be answered without the
// connection closing.
TEST(TavelHostTest, KeepsTheConnectionAlive) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  TestConnection connection(tavel.WaitListening());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.Send(PostJson(R"j({"Text":"字"})j")));
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Body, R"j({"Code":0,"Text":"字(じ)"})j");
  }
  ASSERT_TRUE(connection.Send(RawRequest("GET", "/", {}, "")));
  EXPECT_EQ(connection.ReadResponse()->Status, 200);
}

// Each request holds a worker while its lines are converted on the same workers.
TEST(TavelHostTest, MoreRequestsThanWorkersAllComplete) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  uint16_t port = tavel.WaitListening();
  // Five lines separated by \n, so each request converts several lines.
  const std::string request = PostJson(R"j({"Text":"君の声\n漢字を読む\n街の色\n一人\n夜風"})j");
  const std::string expected =
      R"j({"Code":0,"Text":"君(きみ)の声(こえ)\n漢字(かんじ)を読(よ)む\n街(まち)の色(いろ)\n一人(ひとり)\n夜風(よかぜ)"})j";
  // Four times the hardware threads plus four, e.g. 36 for 8 threads; hardware_concurrency may
  // return 0, hence the max with 1.
  std::size_t count = 4 * std::max(1u, std::thread::hardware_concurrency()) + 4;
  std::vector<std::unique_ptr<TestConnection>> connections;
  // Every request is sent before any response is read, so all of them are in flight at once.
  for (std::size_t i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<TestConnection>(port));
    ASSERT_TRUE(connections.back()->Send(request));
  }
  for (const auto& connection : connections) {
    std::optional<TestResponse> response = connection->ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body, expected);
  }
}

// Checks that the environment's settings file overrides appsettings.json and that a variable
// overrides both.
TEST(TavelHostTest, SettingsFilesAndVariablesInTheirOrder) {
  // The Staging file names the category in lower case; the first run still logs binding entries,
  // so the category name matches regardless of case.
  std::vector<std::pair<std::string, std::string>> files = {
      {"appsettings.json",
       R"j({"urls": "http://127.0.0.1:0",
           "Logging": {"LogLevel": {"Default": "Information", "Tavel.RequestBinding": "Warning"}}})j"},
      {"appsettings.Staging.json",
       R"j({"Logging": {"LogLevel": {"tavel.requestbinding": "Debug"}}})j"}};
  struct Run {
    std::vector<std::string> environment;
    bool logs_binding;
  };
  // Staging lowers the level to Debug; Production loads no Staging file and keeps Warning; in the
  // third run the variable restores Warning over the Staging file.
  for (const Run& run :
       {Run{{"TAVEL_ENVIRONMENT=Staging"}, true}, Run{{"TAVEL_ENVIRONMENT=Production"}, false},
        Run{{"TAVEL_ENVIRONMENT=Staging", "TAVEL_Logging__LogLevel__Tavel.RequestBinding=Warning"},
            false}}) {
    TavelProcess tavel(run.environment, files);
    TestConnection connection(tavel.WaitListening());
    // A body of null produces the Binding(5) debug entry, so its presence shows the level in
    // effect.
    ASSERT_TRUE(connection.Send(PostJson("null")));
    EXPECT_EQ(connection.ReadResponse()->Status, 400);
    tavel.Stop(SIGTERM);
    EXPECT_EQ(tavel.Output().find("dbug: Tavel.RequestBinding[5]") != std::string::npos,
              run.logs_binding)
        << tavel.Output();
  }
}

TEST(TavelHostTest, ListensOnLocalhost) {
  // A port that was free a moment ago.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binds port 0 on loopback to learn a free port, then closes the socket so the program can take
  // it; another process could take the port in between.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  uint16_t port = ntohs(address.sin_port);
  ::close(probe);

  // Given by host name, not by address.
  TavelProcess tavel({"TAVEL_URLS=http://localhost:" + std::to_string(port)});
  // The log repeats the host name as it was given.
  ASSERT_TRUE(
      tavel.WaitForOutput("Now listening on: http://localhost:" + std::to_string(port) + "\n"))
      << tavel.Output();
  TestConnection connection(port);
  ASSERT_TRUE(connection.Send(RawRequest("GET", "/", {}, "")));
  EXPECT_EQ(connection.ReadResponse()->Status, 200);
}

// A configuration the program cannot start with, and the start of the message it must print.
struct StartFailure {
  std::string name;
  std::vector<std::string> environment;
  std::string message;
  // Settings files written for the run; none by default.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// Lets googletest print a failing parameter by its name.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class TavelStartFailureTest : public testing::TestWithParam<StartFailure> {};

TEST_P(TavelStartFailureTest, EndsWithAMessageAndAFailureCode) {
  TavelProcess tavel(GetParam().environment, GetParam().files);
  // A start failure ends the program with exit code 1 and a "tavel: failed to start: " line naming
  // the error.
  EXPECT_EQ(tavel.WaitExit(), 1);
  EXPECT_NE(tavel.Output().find("tavel: failed to start: " + GetParam().message), std::string::npos)
      << tavel.Output();
}

// A scheme other than http, an unknown log level, and a settings file cut off mid-value.
INSTANTIATE_TEST_SUITE_P(
    Settings, TavelStartFailureTest,
    testing::Values(StartFailure{"OtherScheme",
                                 {"TAVEL_URLS=ftp://localhost:1"},
                                 "Lexana::InvalidOperationError: Invalid url: 'ftp://localhost:1'"},
                    StartFailure{
                        "BadLogLevel",
                        {"TAVEL_URLS=http://127.0.0.1:0", "TAVEL_Logging__LogLevel__Default=Loud"},
                        "Lexana::InvalidOperationError: Configuration value 'Loud' for category "
                        "'Default' is not supported."},
                    StartFailure{"BrokenSettingsFile",
                                 {},
                                 "Lexana::InvalidDataError: Could not parse the JSON file.",
                                 {{"appsettings.json", "{\"urls\": "}}}),
    [](const auto& info) { return info.param.name; });

// A second program given the address of one already listening must log a crit entry with id 11 and
// exit with code 1.
TEST(TavelHostTest, AddressInUseEndsTheSecondProgram) {
  TavelProcess first({"TAVEL_URLS=http://127.0.0.1:0"});
  std::string address = "http://127.0.0.1:" + std::to_string(first.WaitListening());
  TavelProcess second({"TAVEL_URLS=" + address});
  EXPECT_EQ(second.WaitExit(), 1);
  std::string output = second.Output();
  EXPECT_NE(output.find("crit: Tavel.Hosting[11]\n      Hosting failed to start\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("tavel: failed to start: Tavel::IoError: Failed to bind to address " +
                        address + ": Address already in use."),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace Tavel
