/*
 * Tests Connector against the matrix of a compiled small dictionary and against hand-built
 * matrix.bin files: wrong sizes, an empty matrix, a missing file and an empty file.
 */
#include "connector.h"

#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "mecab_ipadic_tagger.h"
#include "test_dictionary.h"

namespace Lexana::Core {
namespace {

using Specialized::MeCabIpaDicNode;

// Writes the two sizes little-endian, then cost_bytes zero bytes, so a file fits its sizes when
// cost_bytes is 2 * l_size * r_size.
std::string MatrixFile(uint16_t l_size, uint16_t r_size, std::size_t cost_bytes) {
  std::string bytes(4 + cost_bytes, '\0');
  bytes[0] = static_cast<char>(l_size & 0xFF);
  bytes[1] = static_cast<char>(l_size >> 8);
  bytes[2] = static_cast<char>(r_size & 0xFF);
  bytes[3] = static_cast<char>(r_size >> 8);
  return bytes;
}

TEST(ConnectorTest, CostIsTheEntryOfTheLeftRightAndTheRightLeftId) {
  Testing::ScratchDirectory dir;
  Testing::CompileDictionary(Testing::SmallSource(), dir.Path());
  Connector connector;
  connector.Open(dir.Path());
  EXPECT_EQ(connector.LSize(), 4);
  EXPECT_EQ(connector.RSize(), 4);
  const struct {
    uint16_t left_rc_attr, right_lc_attr;
    int32_t cost;
  } cases[] = {{0, 0, -100}, {2, 1, -20}, {1, 2, 10}, {3, 0, -40}, {0, 3, 20}, {1, 1, 0}};
  for (const auto& c : cases) {
    MeCabIpaDicNode left, right;
    left.RCAttr = c.left_rc_attr;
    // Cost reads only the left node's RCAttr and the right node's LCAttr; the other ids are set to
    // show they do not matter.
    left.LCAttr = 3;  // not read
    right.LCAttr = c.right_lc_attr;
    right.RCAttr = 3;  // not read
    EXPECT_EQ(connector.Cost(left, right), c.cost) << c.left_rc_attr << " " << c.right_lc_attr;
  }
}

TEST(ConnectorTest, RefusesFilesOfTheWrongSize) {
  Testing::ScratchDirectory dir;
  const std::string path = dir.File("matrix.bin");
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"one byte longer", MatrixFile(3, 2, 13), "File size is invalid. " + path},
      {"one byte shorter", MatrixFile(3, 2, 11), "File size is invalid. " + path},
      {"too short for its sizes", "\x01", "File size is invalid. " + path},
      // 4 + 2 * 46341 * 46341 is 9270 when cut to 32 bits.
      {"sizes beyond 32 bits", MatrixFile(46341, 46341, 9266), "File size is invalid. " + path},
      {"no entries", MatrixFile(0, 5, 0), "the connection matrix has no entries. " + path},
  };
  // For sizes 3 by 2 the file must be 4 + 2 * 6 = 16 bytes, so 13 and 11 cost bytes fail. The
  // one-byte file copies only that byte into the header, giving sizes 1 and 0, which need 4 bytes.
  for (const auto& c : cases) {
    Testing::WriteFile(path, c.bytes);
    Connector connector;
    try {
      connector.Open(dir.Path());
      ADD_FAILURE() << c.what << ": opened";
    } catch (const InvalidDataError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  Testing::WriteFile(path, MatrixFile(3, 2, 12));
  Connector sound;
  sound.Open(dir.Path());
  sound.Dispose();
  // Disposing a second time must return without unmapping again.
  sound.Dispose();
}

TEST(ConnectorTest, MissingOrEmptyFilesAreFileErrors) {
  Testing::ScratchDirectory dir;
  Connector missing;
  EXPECT_THROW(missing.Open(dir.Path()), FileError);
  // An empty file is refused with FileError rather than a size error.
  Testing::WriteFile(dir.File("matrix.bin"), "");
  Connector empty;
  EXPECT_THROW(empty.Open(dir.Path()), FileError);
}

}  // namespace
}  // namespace Lexana::Core
