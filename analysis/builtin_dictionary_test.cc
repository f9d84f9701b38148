/*
 * Tests the unpacking of the built-in dictionary, each case in a fresh temporary directory under
 * which the results are expected. The cases cover reuse without writing, replacement of damaged or
 * substituted data files, refusal of directories that are links, files, writable by others or
 * owned by another user, rejection of bad entry names, and cleanup after a failed write.
 * PrepareWithoutPrivileges forks a child that runs the call as "nobody" when the tests run as
 * root, so that permissions take effect. Zip builds small archives in memory, and Pristine holds
 * the archive's true data files for comparison.
 */
#include "builtin_dictionary.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "mecab_ipadic_tagger.h"
#include "resources.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

namespace fs = std::filesystem;

// Lists only the direct entries, so any leftover temporary file would show up.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// stat follows links, and 0 means stat failed. A new inode shows that a file was replaced by
// rename, not rewritten in place.
ino_t Inode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The four data files plus AUTHORS and COPYING, which the built-in archive also holds.
const std::set<std::string> kSixEntries = {"AUTHORS",    "COPYING", "char.bin",
                                           "matrix.bin", "sys.dic", "unk.dic"};

TEST(BuiltInDictionaryTest, UnpacksOnceAndAgainOnlyWhenADataFileIsMissing) {
  Testing::ScopedTmpDir tmp;
  const std::string dir = PrepareBuiltInDictionary();
  EXPECT_EQ(dir, tmp.Path() + "/IpaDic");
  EXPECT_EQ(Names(dir), kSixEntries);
  struct stat info;
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // These sizes tie the unpacked files to the built-in archive.
  EXPECT_EQ(fs::file_size(dir + "/char.bin"), 262496u);
  EXPECT_EQ(fs::file_size(dir + "/matrix.bin"), 3463716u);

  // Found again: nothing is written.
  const ino_t sys_dic = Inode(dir + "/sys.dic");
  // Removing entries that are not data files must not cause an unpack.
  fs::remove(dir + "/AUTHORS");
  fs::remove(dir + "/COPYING");
  EXPECT_EQ(PrepareBuiltInDictionary(), dir);
  // Same inode: sys.dic was neither rewritten nor replaced.
  EXPECT_EQ(Inode(dir + "/sys.dic"), sys_dic);
  EXPECT_EQ(Names(dir).size(), 4u);

  // A missing data file: all six again.
  fs::remove(dir + "/unk.dic");
  EXPECT_EQ(PrepareBuiltInDictionary(), dir);
  EXPECT_EQ(Names(dir), kSixEntries);
  // A different inode shows that sys.dic was written again through a new file and a rename.
  EXPECT_NE(Inode(dir + "/sys.dic"), sys_dic);
}

// The built-in data files as the archive holds them, unpacked once for the tests below.
const std::string& Pristine(std::string_view name) {
  // Built once and never freed, so the returned reference stays valid for every test; std::less<>
  // allows lookup by string_view. The files are unpacked into a scratch directory, not through
  // TMPDIR.
  static const auto* files = [] {
    auto* read = new std::map<std::string, std::string, std::less<>>();
    Testing::ScratchDirectory dir;
    UnpackArchive(GetResource(kBuiltInArchiveName), dir.Path());
    for (std::string_view file : kDictionaryDataFiles) {
      read->emplace(file, Testing::ReadFile(dir.File(file)));
    }
    return read;
  }();
  // `name` must be one of the data files; any other name has no entry.
  return files->find(name)->second;
}

// A data file found in the directory is used only when it is the archive's; whatever else
// stands in its place is replaced, without writing through a link.
TEST(BuiltInDictionaryTest, ReplacesADataFileThatIsNotTheArchives) {
  // Each case spoils one data file after a good unpack and expects the next call to restore it.
  const struct {
    const char* what;
    std::string file;
    std::function<void(const std::string& path, const std::string& elsewhere)> damage;
  } cases[] = {
      {"one byte changed in the feature area", "sys.dic",
       [](const std::string& path, const std::string&) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites the second-to-last byte and keeps the size, so only the CRC can tell the
         // difference.
         file.seekp(-2, std::ios::end);
         file.put('#');
       }},
      {"one byte short", "matrix.bin",
       [](const std::string& path, const std::string&) {
         // The size check alone catches this.
         fs::resize_file(path, fs::file_size(path) - 1);
       }},
      {"empty", "sys.dic",
       [](const std::string& path, const std::string&) { Testing::WriteFile(path, ""); }},
      {"another dictionary's file", "unk.dic",
       [](const std::string& path, const std::string&) {
         // A well-formed file from a different dictionary, compiled from the small test source.
         Testing::ScratchDirectory other;
         Testing::CompileDictionary(Testing::SmallSource(), other.Path());
         Testing::WriteFile(path, Testing::ReadFile(other.File("unk.dic")));
       }},
      {"a FIFO", "unk.dic",
       [](const std::string& path, const std::string&) {
         fs::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       }},
      {"a link to a right copy", "char.bin",
       [](const std::string& path, const std::string& elsewhere) {
         // The correct content moves elsewhere and a link takes its place; the link must be
         // replaced, not followed.
         fs::rename(path, elsewhere);
         fs::create_symlink(elsewhere, path);
       }},
  };
  for (const auto& c : cases) {
    Testing::ScopedTmpDir tmp;
    const std::string dir = PrepareBuiltInDictionary();
    const std::string path = dir + "/" + c.file;
    const std::string elsewhere = tmp.Path() + "/elsewhere";
    c.damage(path, elsewhere);
    EXPECT_EQ(PrepareBuiltInDictionary(), dir) << c.what;
    EXPECT_EQ(Names(dir), kSixEntries) << c.what;
    struct stat info;
    // lstat reports a link at `path` as a link, not as its target.
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
    EXPECT_TRUE(Testing::ReadFile(path) == Pristine(c.file)) << c.what;
    // `elsewhere` exists only in the link case; its unchanged content shows that nothing was
    // written through the link.
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(Testing::ReadFile(elsewhere) == Pristine(c.file))
          << c.what << ": written through";
    }
  }
}

// A directory at a data file's name cannot be replaced by rename, so the call fails with rename's
// error and leaves the directory alone.
TEST(BuiltInDictionaryTest, ADirectoryInPlaceOfADataFileIsReported) {
  Testing::ScopedTmpDir tmp;
  const std::string dir = PrepareBuiltInDictionary();
  fs::remove(dir + "/sys.dic");
  fs::create_directory(dir + "/sys.dic");
  try {
    PrepareBuiltInDictionary();
    ADD_FAILURE() << "used";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), "cannot write " + dir + "/sys.dic: Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(dir + "/sys.dic"));
}

TEST(BuiltInDictionaryTest, NoDirectoryMeansTheBuiltInDictionary) {
  Testing::ScopedTmpDir tmp;
  const std::string built_in = tmp.Path() + "/IpaDic";
  // Unset, empty, ASCII blanks and the ideographic space U+3000 all fall back to the built-in
  // directory.
  for (std::optional<std::string> dic_dir :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t "), std::optional<std::string>("\u3000")}) {
    EXPECT_EQ(ResolveDictionaryDirectory(dic_dir), built_in);
  }
  // Surrounding blanks are kept once the string holds anything else.
  EXPECT_EQ(ResolveDictionaryDirectory(" /x "), " /x ");
  // TMPDIR without its trailing separator.
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  EXPECT_EQ(ResolveDictionaryDirectory(std::nullopt), built_in);
  // A directory with blanks around it is used as it is, and does not open.
  EXPECT_THROW(Specialized::MeCabIpaDicTagger::Create(" " + built_in), FileError);
}

// Each case puts something at IpaDic before the first call, then checks the exact refusal and that
// nothing was unpacked into the linked-to directory.
TEST(BuiltInDictionaryTest, RefusesADirectoryOthersControl) {
  const struct {
    const char* what;
    void (*make)(const std::string& dir, const std::string& elsewhere);
    const char* reason;
  } cases[] = {
      {"a link to a directory",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::create_directory(elsewhere);
         // With O_NOFOLLOW, opening a link to a directory fails with ELOOP.
         fs::create_directory_symlink(elsewhere, dir);
       },
       "is a link or not a directory"},
      {"a file", [](const std::string& dir, const std::string&) { Testing::WriteFile(dir, "x"); },
       "is a link or not a directory"},
      {"group-writable",
       [](const std::string& dir, const std::string&) {
         fs::create_directory(dir);
         // Mode 0770 adds group write.
         chmod(dir.c_str(), 0770);
       },
       "is writable by other users"},
      {"world-writable",
       [](const std::string& dir, const std::string&) {
         fs::create_directory(dir);
         // Mode 0757 adds world write only.
         chmod(dir.c_str(), 0757);
       },
       "is writable by other users"},
  };
  for (const auto& c : cases) {
    Testing::ScopedTmpDir tmp;
    const std::string dir = tmp.Path() + "/IpaDic";
    c.make(dir, tmp.Path() + "/elsewhere");
    try {
      PrepareBuiltInDictionary();
      ADD_FAILURE() << c.what << ": used";
    } catch (const FileError& error) {
      EXPECT_EQ(error.what(), "the dictionary directory " + dir + " " + c.reason +
                                  "; choose another temporary directory with TMPDIR")
          << c.what;
    }
    EXPECT_FALSE(fs::exists(tmp.Path() + "/elsewhere/sys.dic")) << c.what;
  }
}

TEST(BuiltInDictionaryTest, RefusesADirectoryOfAnotherUser) {
  // Giving a directory to another user with chown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Testing::ScopedTmpDir tmp;
  const std::string dir = tmp.Path() + "/IpaDic";
  fs::create_directory(dir);
  chmod(dir.c_str(), 0700);
  ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The inner try checks the message, then rethrows so that EXPECT_THROW confirms the type.
  EXPECT_THROW(
      {
        try {
          PrepareBuiltInDictionary();
        } catch (const FileError& error) {
          EXPECT_EQ(error.what(), "the dictionary directory " + dir +
                                      " belongs to another user; choose another temporary "
                                      "directory with TMPDIR");
          throw;
        }
      },
      FileError);
}

// What PrepareBuiltInDictionary() gives (the directory, or "error: " and the message) in a
// child process that writes only where its user may: as "nobody" when the test runs as root,
// who may write anywhere. `dir` and, unless `keep_contents`, what it holds are given to that
// user first. None when the child cannot reach `dir`.
std::optional<std::string> PrepareWithoutPrivileges(const std::string& dir,
                                                    bool keep_contents = false) {
  // Root could write anywhere and would hide permission failures, so a root run switches to
  // "nobody"; otherwise the child runs as the current user.
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (nobody != nullptr) {
    if (!keep_contents) {
      // lchown gives links away themselves, not their targets.
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
      }
    }
    lchown(dir.c_str(), nobody->pw_uid, nobody->pw_gid);
  }
  int report[2];
  // The pipe carries the child's result string back to the parent.
  if (pipe(report) != 0) return "error: no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string result;
    // setgroups and setgid must come before setuid, because once it drops root the process can no
    // longer change its groups.
    if (nobody != nullptr && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                              setuid(nobody->pw_uid) != 0)) {
      result = "error: cannot become nobody";
    } else if (access(dir.c_str(), X_OK) != 0) {
      // "nobody" may lack search permission on a parent of `dir`; the "unreachable" marker lets
      // the tests skip instead of failing.
      result = "unreachable";
    } else {
      try {
        result = PrepareBuiltInDictionary();
      } catch (const FileError& error) {
        result = std::string("error: ") + error.what();
      }
    }
    ssize_t ignored = write(report[1], result.data(), result.size());
    (void)ignored;
    // _exit skips destructors and exit handlers copied from the parent, so the child cannot remove
    // the parent's directories or test state.
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char chunk[512];
  // Reads until end of file, which comes when the child exits; this needs the parent's own write
  // end to be closed first.
  for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) result.append(chunk, got);
  close(report[0]);
  waitpid(child, nullptr, 0);
  if (result == "unreachable") return std::nullopt;
  return result;
}

TEST(BuiltInDictionaryTest, AReadOnlyDirectoryIsUsedWhenItHoldsTheFiles) {
  {
    Testing::ScopedTmpDir tmp;
    const std::string dir = tmp.Path() + "/IpaDic";
    fs::create_directory(dir);
    // Mode 0500 can be read and searched but not written, and the empty directory needs an unpack,
    // so creating the temporary file fails.
    chmod(dir.c_str(), 0500);
    std::optional<std::string> result = PrepareWithoutPrivileges(tmp.Path());
    if (!result) GTEST_SKIP() << "the unprivileged user cannot reach " << tmp.Path();
    EXPECT_EQ(*result, "error: cannot create a file in " + dir + ": Permission denied");
    EXPECT_TRUE(fs::is_empty(dir));
    chmod(dir.c_str(), 0700);
  }
  {
    Testing::ScopedTmpDir tmp;
    // Filled by the test user and then made read-only; a full match needs only reading, so the
    // directory is returned.
    const std::string dir = PrepareBuiltInDictionary();
    chmod(dir.c_str(), 0500);
    EXPECT_EQ(PrepareWithoutPrivileges(tmp.Path()), dir);
    chmod(dir.c_str(), 0700);
  }
  {
    // Nowhere to make the directory.
    Testing::ScopedTmpDir tmp;
    // The base directory itself is read-only, so mkdir fails with EACCES.
    chmod(tmp.Path().c_str(), 0500);
    EXPECT_EQ(PrepareWithoutPrivileges(tmp.Path()),
              "error: cannot create the dictionary directory " + tmp.Path() +
                  "/IpaDic: Permission denied");
  }
}

// Left by another user with mode 0700 (the shared default /tmp/IpaDic), the directory cannot even
// be opened; the error says what to do about it.
TEST(BuiltInDictionaryTest, AnotherUsersPrivateDirectoryNamesTheWayOut) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  Testing::ScopedTmpDir tmp;
  // Left owned by root with mode 0700; only tmp.Path() goes to "nobody", who then cannot open
  // IpaDic, and lstat finds another owner.
  const std::string dir = PrepareBuiltInDictionary();
  std::optional<std::string> result = PrepareWithoutPrivileges(tmp.Path(), /*keep_contents=*/true);
  if (!result) GTEST_SKIP() << "the unprivileged user cannot reach " << tmp.Path();
  EXPECT_EQ(*result,
            "error: the dictionary directory " + dir +
                " belongs to another user; choose another temporary directory with TMPDIR");
}

// A zip of the given entries, made in memory.
std::vector<std::byte> Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // zip_source_keep keeps the growable in-memory buffer alive after zip_close frees the archive,
  // so its bytes can be read back.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : entries) {
    // The data is only referenced, so `entries` must stay alive until zip_close, which reads the
    // sources.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  // Seeking to the end gives the size; the read then starts again from the beginning.
  std::vector<std::byte> bytes(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

TEST(BuiltInDictionaryTest, EntryNamesNeverLeadOutOfTheDirectory) {
  // AUTHORS comes first, so it is written before the bad name is reached.
  for (std::string name : {"../evil", "sub/evil", "/tmp/evil", ".."}) {
    Testing::ScopedTmpDir tmp;
    const std::string dir = tmp.Path() + "/IpaDic";
    fs::create_directory(dir);
    auto archive = Zip({{"AUTHORS", "a"}, {name, "evil"}});
    EXPECT_THROW(UnpackArchive(archive, dir), FileError) << name;
    // Nothing appears outside IpaDic; AUTHORS stays because earlier entries are not rolled back.
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"IpaDic"}) << name;
    EXPECT_EQ(Names(dir), std::set<std::string>{"AUTHORS"}) << name;
  }
  Testing::ScratchDirectory dir;
  // Ten zero bytes are not a zip archive, so opening it fails.
  EXPECT_THROW(UnpackArchive(std::vector<std::byte>(10), dir.Path()), FileError);
}

TEST(BuiltInDictionaryTest, AFailedWriteLeavesNoPartialFile) {
  Testing::ScopedTmpDir tmp;
  const std::string dir = tmp.Path() + "/IpaDic";
  fs::create_directory(dir);
  // Writing past the size limit fails as a full disk would.
  signal(SIGXFSZ, SIG_IGN);
  rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // A limit of 1000 bytes: "fits" is written, while the 5000-byte entry fails partway.
  limited.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limited);
  std::string big(5000, 'x');
  auto archive = Zip({{"small", "fits"}, {"big", big}});
  try {
    UnpackArchive(archive, dir);
    ADD_FAILURE() << "unpacked";
  } catch (const FileError& error) {
    // "File too large" is the system text for EFBIG.
    EXPECT_EQ(error.what(), "cannot write " + dir + "/big: File too large");
  }
  setrlimit(RLIMIT_FSIZE, &previous);
  // Only "small" remains; the temporary file for "big" was removed.
  EXPECT_EQ(Names(dir), std::set<std::string>{"small"});
}

}  // namespace
}  // namespace Lexana::Core
