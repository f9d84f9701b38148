#include "csv_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_message.h"

namespace Lexana::Compiler {
namespace {

std::vector<std::string> Split(std::string_view line) {
  const SourceFile source("t.csv", "");
  CsvSplitter splitter;
  const auto& fields = splitter.Split(source, line);
  return {fields.begin(), fields.end()};
}

TEST(CsvSplitterTest, SplitsFieldsAndResolvesQuotes) {
  const struct {
    std::string_view line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {"a,", {"a", ""}},
      {",,", {"", "", ""}},
      {R"("a,b",c)", {"a,b", "c"}},
      {R"("say ""hi""",x)", {"say \"hi\"", "x"}},
      {R"("",x)", {"", "x"}},
      {R"(x,"")", {"x", ""}},
      {R"(a"b,c)", {"a\"b", "c"}},  // a quote inside an unquoted field is kept
      {R"("東,京",1285)", {"東,京", "1285"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.fields) << "line " << c.line;
}

TEST(CsvSplitterTest, QuotedFieldsSurviveLaterFields) {
  // Views into the resolved text must stay valid while more quoted fields are added.
  std::string line;
  for (int i = 0; i < 200; ++i) line += "\"f\"\"" + std::to_string(i) + "\",";
  line += "end";
  const std::vector<std::string> fields = Split(line);
  ASSERT_EQ(fields.size(), 201u);
  EXPECT_EQ(fields[0], "f\"0");
  EXPECT_EQ(fields[199], "f\"199");
  EXPECT_EQ(fields[200], "end");
}

TEST(CsvSplitterTest, RefusesBrokenQuotes) {
  const struct {
    std::string_view line;
    std::string message;
  } cases[] = {
      {R"(a,"bc)", "t.csv:0: field 2 has no closing quote"},
      {R"("a"b,c)", "t.csv:0: text after the closing quote of field 1"},
      {R"(x,"a"")", "t.csv:0: field 2 has no closing quote"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InvalidDataMessage([&] { Split(c.line); }), c.message) << c.line;
  }
}

TEST(CsvSplitterTest, FeatureFieldsAreWrittenForTheQuoteAwareReader) {
  // The reader takes a doubled quote as one quote anywhere and a single quote as a switch in
  // and out of a quoted part, in which commas are text.
  const struct {
    std::string_view field;
    std::string_view written;
  } cases[] = {
      {"名詞", "名詞"},         {"", ""},       {"*", "*"},
      {"a\"b", "a\"\"b"},       {"\"", "\"\""}, {"a,b", "\"a,b\""},
      {"a,\"b", "\"a,\"\"b\""}, {",", "\",\""},
  };
  for (const auto& c : cases) {
    std::string feature = "x,";
    AppendFeatureField(feature, c.field);
    EXPECT_EQ(feature, "x," + std::string(c.written)) << "field " << c.field;
  }
}

}  // namespace
}  // namespace Lexana::Compiler
