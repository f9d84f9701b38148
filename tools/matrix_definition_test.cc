/*
 * Checks that ConnectionMatrix reads the sizes and costs from matrix.def text. It checks that
 * matrix.bin holds a 16-bit size header followed by the cost cells. It also checks that each
 * malformed line is refused with a message naming the file and line.
 */
#include "matrix_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "error_message.h"

namespace Lexana::Compiler {
namespace {

ConnectionMatrix Parse(std::string text) {
  SourceFile source("matrix.def", std::move(text));
  return ConnectionMatrix::Parse(source);
}

TEST(ConnectionMatrixTest, PlacesCostsByTheRightWordsLeftId) {
  // LSize 3 (right ids of left words), RSize 2 (left ids of right words).
  const ConnectionMatrix matrix = Parse(
      "# costs\n"
      "3 2\n"
      "0 0 -434\n"
      "2 0 7\r\n"
      "\n"
      "1 1 -32768\n"
      "2 1 32767  # the largest\n"
      "2 1 5\n");  // a later line for the same pair wins
  EXPECT_EQ(matrix.LSize(), 3);
  EXPECT_EQ(matrix.RSize(), 2);
  const std::string bytes = matrix.ToMatrixBin();
  // The two 16-bit sizes take 4 bytes, then each of the 3 * 2 cells takes 2 bytes: 16 bytes in
  // all.
  ASSERT_EQ(bytes.size(), 4u + 2 * 3 * 2);
  int16_t entries[8];
  std::memcpy(entries, bytes.data(), bytes.size());
  EXPECT_EQ(entries[0], 3);  // the two sizes, as 16-bit values
  EXPECT_EQ(entries[1], 2);
  // For example, right id 1 with left id 1 lands at 3 * 1 + 1 = 4. Right 2 with left 1 lands at 5
  // and holds 5 because the later line replaced 32767.
  const int16_t costs[6] = {-434, 0, 7, 0, -32768, 5};  // index LSize * left id + right id
  for (int i = 0; i < 6; ++i) EXPECT_EQ(entries[2 + i], costs[i]) << "entry " << i;
}

TEST(ConnectionMatrixTest, RefusesMalformedLinesNamingTheLine) {
  // Empty text fails with no line number. "0 -1 1" fails because -1 is below the left id range,
  // and "1x" fails because ParseInteger accepts only the whole word.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "matrix.def: no \"LSize RSize\" line"},
      {"3\n", "matrix.def:1: expected \"LSize RSize\", each 1 to 65535"},
      {"0 2\n", "matrix.def:1: expected \"LSize RSize\", each 1 to 65535"},
      {"65536 1\n", "matrix.def:1: expected \"LSize RSize\", each 1 to 65535"},
      {"3 2\n0 0\n", "matrix.def:2: expected \"RIGHT_ID LEFT_ID COST\""},
      {"3 2\n3 0 1\n", "matrix.def:2: right context id must be 0 to 2"},
      {"3 2\n0 2 1\n", "matrix.def:2: left context id must be 0 to 1"},
      {"3 2\n0 -1 1\n", "matrix.def:2: left context id must be 0 to 1"},
      {"3 2\n0 0 32768\n", "matrix.def:2: cost must be a number from -32768 to 32767"},
      {"3 2\n0 0 1x\n", "matrix.def:2: cost must be a number from -32768 to 32767"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InvalidDataMessage([&] { Parse(c.text); }), c.message);
  }
}

}  // namespace
}  // namespace Lexana::Compiler
