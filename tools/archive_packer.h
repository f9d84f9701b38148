// Packs files into a zip archive whose bytes depend only on the files:
//
//   PackArchive("Lexana.dict.IpaDic.zip", {"dict/AUTHORS", "out/char.bin", ...});
//
// Each file becomes one entry named by its file name, in the order given, deflate-compressed at
// level 6 (level 9 takes three times as long to save half a percent), stamped with one fixed
// time (2007-08-01 00:00:00) and marked as a plain file readable by all.
// Zip stores times in local time: run with TZ=UTC (the packer's main sets it) for the same bytes
// on every machine. The archive is written under a temporary name and renamed into place.
// Fails with a FileError. Not safe for concurrent calls on one archive path.
#ifndef TAVEL_TOOLS_ARCHIVE_PACKER_H_
#define TAVEL_TOOLS_ARCHIVE_PACKER_H_

#include <ctime>
#include <filesystem>
#include <span>

namespace Lexana::Compiler {

// 2007-08-01 00:00:00 UTC, the date of the IPADIC release that the archive carries.
inline constexpr std::time_t kArchiveTime = 1185926400;

void PackArchive(const std::filesystem::path& archive,
                 std::span<const std::filesystem::path> files);

}  // namespace Lexana::Compiler

#endif  // TAVEL_TOOLS_ARCHIVE_PACKER_H_
