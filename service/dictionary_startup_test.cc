// The tavel program meeting its dictionary directory for the first time: many first requests at
// once, two programs unpacking into one directory, damaged or foreign files, which are replaced,
// and directories that are refused or on a full disk, which fail the conversions with the reason
// in the log and nothing left half written until the cause is gone.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "builtin_dictionary.h"
#include "http_test_client.h"
#include "resources.h"
#include "tavel_test_process.h"
#include "test_dictionary.h"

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
    {Post("聞こえる"), R"j({"Code":0,"Text":"聞(き)こえる"})j"},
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
  // The cause stays: the second request fails in the same way.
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

// The built-in dictionary unpacked into `dir`, as a start before this one left it.
void Unpack(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  Lexana::Core::UnpackArchive(Lexana::GetResource(Lexana::kBuiltInArchiveName), dir);
}

// Every request gets its right answer, and the data files in `dir` are the archive's.
void ExpectServes(TavelProcess& tavel, const fs::path& dir) {
  ExpectAllAnsweredAtOnce({tavel.WaitListening()}, std::size(kRequests));
  static const TestTempDir pristine(fs::temp_directory_path());
  if (fs::is_empty(pristine.Path())) Unpack(pristine.Path() / "IpaDic");
  for (std::string_view name : Lexana::Core::kDictionaryDataFiles) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    EXPECT_TRUE(Lexana::Testing::ReadFile(dir / name) ==
                Lexana::Testing::ReadFile(pristine.Path() / "IpaDic" / name))
        << name;
  }
}

// A file of `dir` changed in place from `offset` (from the end when negative) on.
void Overwrite(const fs::path& path, std::streamoff offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset, offset < 0 ? std::ios::end : std::ios::beg);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32At(const fs::path& path, std::streamoff offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  uint32_t value = 0;
  file.read(reinterpret_cast<char*>(&value), sizeof value);
  return value;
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
    ExpectServes(tavel, dir);
    EXPECT_EQ(tavel.Stop(SIGTERM), 0);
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
        // Files found in the directory that are not the archive's are replaced before use.
        FaultCase{"ScrambledFeatureArea",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    // Of the right size, so only the content tells.
                    const fs::path sys_dic = dir / "sys.dic";
                    const std::streamoff features = 72 + U32At(sys_dic, 24) + U32At(sys_dic, 28);
                    Overwrite(sys_dic, features,
                              std::string(fs::file_size(sys_dic) - features, '\0'));
                  },
                  Serves()},
        FaultCase{"TruncatedSystemDictionary",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::resize_file(dir / "sys.dic", 1000);
                  },
                  Serves()},
        FaultCase{"MatrixOneByteShort",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::resize_file(dir / "matrix.bin", fs::file_size(dir / "matrix.bin") - 1);
                  },
                  Serves()},
        FaultCase{"CorruptedCategories",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    // The count of category names, so that the size no longer fits.
                    Overwrite(dir / "char.bin", 0, "\xFF\xFF\xFF\x7F");
                  },
                  Serves()},
        FaultCase{"AnotherDictionary",
                  [](const fs::path&, const fs::path& dir) {
                    // Four sound files that agree with each other, left by another build.
                    fs::create_directories(dir);
                    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
                    Lexana::Testing::CompileDictionary(Lexana::Testing::SmallSource(), dir);
                  },
                  Serves()},
        FaultCase{"AFifoForADataFile",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::remove(dir / "unk.dic");
                    ASSERT_EQ(mkfifo((dir / "unk.dic").c_str(), 0600), 0);
                  },
                  Serves()},
        FaultCase{"ADanglingLinkForADataFile",
                  [](const fs::path& tmp, const fs::path& dir) {
                    Unpack(dir);
                    fs::remove(dir / "unk.dic");
                    fs::create_symlink(tmp / "nowhere", dir / "unk.dic");
                  },
                  Serves()},
        FaultCase{"ALinkToARightCopy",
                  [](const fs::path& tmp, const fs::path& dir) {
                    Unpack(dir);
                    fs::rename(dir / "sys.dic", tmp / "sys.dic");
                    fs::create_symlink(tmp / "sys.dic", dir / "sys.dic");
                  },
                  Serves()},
        FaultCase{"ADirectoryForADataFile",
                  [](const fs::path&, const fs::path& dir) {
                    Unpack(dir);
                    fs::remove(dir / "sys.dic");
                    fs::create_directory(dir / "sys.dic");
                  },
                  [](const fs::path&, const fs::path& dir) {
                    return "Lexana::FileError: cannot write " + (dir / "sys.dic").string() +
                           ": Is a directory";
                  }}),
    [](const auto& info) { return info.param.name; });

// A conversion that failed for a cause that is gone later (a directory fixed by hand) is tried
// again: the program heals without a restart, while the page was served all along.
TEST(DictionaryStartupTest, AFailedStartHealsOnceTheCauseIsGone) {
  const struct {
    const char* what;
    std::function<void(const fs::path& tmp)> break_it;
    std::function<void(const fs::path& tmp)> fix_it;
  } cases[] = {
      {"the temporary directory a file", [](const fs::path& tmp) { std::ofstream(tmp) << "x"; },
       [](const fs::path& tmp) {
         fs::remove(tmp);
         fs::create_directory(tmp);
       }},
      {"the dictionary directory writable by others",
       [](const fs::path& tmp) {
         fs::create_directories(tmp / "IpaDic");
         fs::permissions(tmp / "IpaDic", fs::perms::all);
       },
       [](const fs::path& tmp) {
         fs::permissions(tmp / "IpaDic", fs::perms::owner_all, fs::perm_options::replace);
       }},
  };
  for (const auto& c : cases) {
    TestTempDir base(fs::temp_directory_path());
    const fs::path tmp = base.Path() / "tmp";
    c.break_it(tmp);
    TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0", "TMPDIR=" + tmp.string()});
    const uint16_t port = tavel.WaitListening();
    auto status_of = [port](const std::string& request) {
      TestConnection connection(port);
      EXPECT_TRUE(connection.Send(request));
      std::optional<TestResponse> response = connection.ReadResponse();
      return response ? response->Status : 0;
    };
    EXPECT_EQ(status_of(kRequests[0].first), 500) << c.what;
    EXPECT_EQ(status_of(RawRequest("GET", "/", {}, "")), 200) << c.what;

    c.fix_it(tmp);
    // A later conversion tries again, a second after the failure at the soonest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 500;
    while (status == 500 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      status = status_of(kRequests[0].first);
    }
    EXPECT_EQ(status, 200) << c.what;
    ExpectServes(tavel, tmp / "IpaDic");
    EXPECT_EQ(tavel.Stop(SIGTERM), 0) << c.what;
  }
}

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
  ExpectServes(later, dir);
  EXPECT_EQ(Names(dir), kSixEntries);
}

}  // namespace
}  // namespace Tavel
