// The tavel program meeting its dictionary directory for the first time: many first requests at
// once, two programs unpacking into one directory, and directories that are damaged, refused or
// on a full disk, which fail the conversions with the reason in the log and nothing left half
// written.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builtin_dictionary.h"
#include "http_test_client.h"
#include "resources.h"
#include "tavel_test_process.h"

namespace Tavel {
namespace {

namespace fs = std::filesystem;

std::string Post(std::string_view text) {
  return PostJson(R"j({"Text":")j" + std::string(text) + R"j("})j");
}

// Requests and their right answers.
const std::pair<std::string, std::string> kRequests[] = {
    {Post("漢字"), R"j({"Code":0,"Text":"漢字(かんじ)"})j"},
    {Post(R"(君の声\n夜風の街)"),
     R"j({"Code":0,"Text":"君(きみ)の声(こえ)\n夜風(よかぜ)の街(まち)"})j"},
    {Post("一人で歩く 黑い猫"),
     R"j({"Code":0,"Text":"一人(ひとり)で歩(ある)く 黒(くろ)い猫(ねこ)"})j"},
    {Post("東京都に住む"), R"j({"Code":0,"Text":"東京(とうきょう)都(と)に住(す)む"})j"},
};

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

const std::set<std::string> kSixEntries = {"AUTHORS",    "COPYING", "char.bin",
                                           "matrix.bin", "sys.dic", "unk.dic"};

// `count` connections to each program send their requests all at once; every answer is right.
void ExpectAllAnsweredAtOnce(const std::vector<uint16_t>& ports, std::size_t count) {
  std::vector<std::unique_ptr<TestConnection>> connections;
  for (std::size_t i = 0; i < count; ++i) {
    for (uint16_t port : ports) connections.push_back(std::make_unique<TestConnection>(port));
  }
  for (std::size_t i = 0; i < connections.size(); ++i) {
    ASSERT_TRUE(connections[i]->Send(kRequests[i % std::size(kRequests)].first));
  }
  for (std::size_t i = 0; i < connections.size(); ++i) {
    std::optional<TestResponse> response = connections[i]->ReadResponse();
    ASSERT_TRUE(response.has_value()) << "request " << i;
    EXPECT_EQ(response->Status, 200) << "request " << i;
    EXPECT_EQ(response->Body, kRequests[i % std::size(kRequests)].second) << "request " << i;
  }
}

TEST(DictionaryStartupTest, FirstRequestsArrivingTogetherAllGetTheRightAnswer) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  ExpectAllAnsweredAtOnce({tavel.WaitListening()}, 64);
  EXPECT_EQ(Names(tavel.WorkingDirectory() / "tmp" / "IpaDic"), kSixEntries);
  EXPECT_EQ(tavel.Stop(SIGTERM), 0);
}

// Each program unpacks into the shared directory by writing new files and renaming them into
// place, so neither maps a file the other is still writing.
TEST(DictionaryStartupTest, TwoProgramsOnOneEmptyDirectoryBothServe) {
  for (int round = 0; round < 2; ++round) {
    TestTempDir shared(fs::temp_directory_path());
    const std::vector<std::string> environment = {"TAVEL_URLS=http://127.0.0.1:0",
                                                  "TMPDIR=" + shared.Path().string()};
    TavelProcess first(environment);
    TavelProcess second(environment);
    ExpectAllAnsweredAtOnce({first.WaitListening(), second.WaitListening()}, 8);
    EXPECT_EQ(Names(shared.Path() / "IpaDic"), kSixEntries);
    EXPECT_EQ(first.Stop(SIGTERM), 0);
    EXPECT_EQ(second.Stop(SIGTERM), 0);
  }
}

// The reply and the log entry of a conversion that finds no usable dictionary.
void ExpectFailsWith(TavelProcess& tavel, const std::string& error) {
  uint16_t port = tavel.WaitListening();
  // The failure is remembered: the second request fails in the same way.
  for (int i = 0; i < 2; ++i) {
    TestConnection connection(port);
    ASSERT_TRUE(connection.Send(kRequests[0].first));
    std::optional<TestResponse> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->Status, 500);
    EXPECT_EQ(response->Body, "");
  }
  TestConnection page(port);
  ASSERT_TRUE(page.Send(RawRequest("GET", "/", {}, "")));
  EXPECT_EQ(page.ReadResponse()->Status, 200);
  EXPECT_EQ(tavel.Stop(SIGTERM), 0);
  std::size_t failures = 0;
  for (const LogEntry& entry : ParseLog(tavel.Output())) {
    if (entry.Level != "fail") continue;
    ++failures;
    EXPECT_EQ(entry.Category, "Tavel.Server");
    EXPECT_EQ(entry.Message,
              "An unhandled exception was thrown by the application while serving POST "
              "/convert.\n" +
                  error);
  }
  EXPECT_EQ(failures, 2u) << tavel.Output();
}

void ExpectServes(TavelProcess& tavel) { ExpectAllAnsweredAtOnce({tavel.WaitListening()}, 1); }

// The built-in dictionary unpacked into `dir`, as a start before this one left it.
void Unpack(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  Lexana::Core::UnpackArchive(Lexana::GetResource(Lexana::kBuiltInArchiveName), dir);
}

struct FaultCase {
  std::string name;
  // Prepares the temporary directory `tmp`; IpaDic below it is `dir`.
  std::function<void(const fs::path& tmp, const fs::path& dir)> prepare;
  // The error of the failed conversions; empty: the program serves.
  std::function<std::string(const fs::path& tmp, const fs::path& dir)> error;
  bool needs_root = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DictionaryFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(DictionaryFaultTest, FailsWithTheReasonOrServes) {
  const FaultCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  TestTempDir base(fs::temp_directory_path());
  const fs::path tmp = base.Path() / "tmp" / "deeper";
  const fs::path dir = tmp / "IpaDic";
  c.prepare(tmp, dir);
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0", "TMPDIR=" + tmp.string()});
  std::string error = c.error(tmp, dir);
  if (error.empty()) {
    ExpectServes(tavel);
  } else {
    ExpectFailsWith(tavel, error);
  }
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
}

auto Refused(std::string reason) {
  return [reason](const fs::path&, const fs::path& dir) {
    return "Lexana::FileError: the dictionary directory " + dir.string() + " " + reason +
           "; choose another temporary directory with TMPDIR";
  };
}

auto Serves() {
  return [](const fs::path&, const fs::path&) { return std::string(); };
}

INSTANTIATE_TEST_SUITE_P(
    Directories, DictionaryFaultTest,
    testing::Values(
        FaultCase{"MissingWithItsParents",
                  [](const fs::path&, const fs::path&) {},  // nor the temporary directory
                  Serves()},
        FaultCase{"ReadOnlyHoldingTheFiles",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
                  },
                  Serves()},
        FaultCase{"AFile",
                  [](const fs::path& tmp, const fs::path& dir) {
                    fs::create_directories(tmp);
                    std::ofstream(dir) << "x";
                  },
                  Refused("is a link or not a directory")},
        FaultCase{"ALinkToADirectory",
                  [](const fs::path& tmp, const fs::path& dir) {
                    fs::create_directories(tmp / "elsewhere");
                    fs::create_directory_symlink(tmp / "elsewhere", dir);
                  },
                  Refused("is a link or not a directory")},
        FaultCase{"WritableByOthers",
                  [](const fs::path&, const fs::path& dir) {
                    fs::create_directories(dir);
                    fs::permissions(dir, fs::perms::all);
                  },
                  Refused("is writable by other users")},
        FaultCase{"OfAnotherUser",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    const passwd* nobody = getpwnam("nobody");
                    ASSERT_NE(nobody, nullptr);
                    ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                  },
                  Refused("belongs to another user"), /*needs_root=*/true},
        FaultCase{"TruncatedSystemDictionary",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::resize_file(dir / "sys.dic", 1000);
                  },
                  [](const fs::path&, const fs::path& dir) {
                    return "Lexana::InvalidDataError: dictionary file is broken. " +
                           (dir / "sys.dic").string();
                  }},
        FaultCase{"MatrixOneByteShort",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::resize_file(dir / "matrix.bin", fs::file_size(dir / "matrix.bin") - 1);
                  },
                  [](const fs::path&, const fs::path& dir) {
                    return "Lexana::InvalidDataError: File size is invalid. " +
                           (dir / "matrix.bin").string();
                  }},
        FaultCase{
            "CorruptedCategories",
            [](const fs::path&, const fs::path& dir) {
              Unpack(dir);
              // The count of category names, so that the size no longer fits.
              std::fstream file(dir / "char.bin", std::ios::in | std::ios::out | std::ios::binary);
              file.write("\xFF\xFF\xFF\x7F", 4);
            },
            [](const fs::path&, const fs::path& dir) {
              return "Lexana::InvalidDataError: invalid file size. " + (dir / "char.bin").string();
            }},
        FaultCase{"ADanglingLinkForADataFile",
                  [](const fs::path& tmp, const fs::path& dir) {
                    Unpack(dir);
                    fs::remove(dir / "unk.dic");
                    fs::create_symlink(tmp / "nowhere", dir / "unk.dic");
                  },
                  [](const fs::path&, const fs::path& dir) {
                    return "Lexana::FileError: Could not open file '" + (dir / "unk.dic").string() +
                           "': No such file or directory";
                  }}),
    [](const auto& info) { return info.param.name; });

// Writing past a size limit fails as a full disk does: the program starts under such a limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails instead of killing the program
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }

 private:
  rlimit previous_;
};

TEST(DictionaryStartupTest, AFullDiskLeavesNoPartialFileAndALaterStartServes) {
  TestTempDir base(fs::temp_directory_path());
  const fs::path dir = base.Path() / "IpaDic";
  const std::vector<std::string> environment = {"TAVEL_URLS=http://127.0.0.1:0",
                                                "TMPDIR=" + base.Path().string()};
  std::optional<TavelProcess> full;
  {
    // Room for matrix.bin (3.4 MB), not for sys.dic (49 MB).
    FileSizeLimit limit(8 << 20);
    full.emplace(environment);
  }
  ExpectFailsWith(
      *full, "Lexana::FileError: cannot write " + (dir / "sys.dic").string() + ": File too large");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"AUTHORS", "COPYING", "char.bin", "matrix.bin"}));

  TavelProcess later(environment);
  ExpectServes(later);
  EXPECT_EQ(Names(dir), kSixEntries);
}

}  // namespace
}  // namespace Tavel
