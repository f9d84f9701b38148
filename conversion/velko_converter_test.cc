#include "velko_converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"

namespace Velko {
namespace {

std::u16string Okurigana(VelkoConverter& converter, const std::u16string& text) {
  return converter.Convert(text, To::Hiragana, Mode::Okurigana, RomajiSystem::Hepburn, u"(", u")")
      .Get();
}

// One converter over the compiled dictionary of the build, shared by the tests of a process.
class VelkoConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    converter_ = std::make_unique<VelkoConverter>(TAVEL_DICTIONARY_DIR);
  }
  static void TearDownTestSuite() { converter_.reset(); }
  static inline std::unique_ptr<VelkoConverter> converter_;
};

TEST_F(VelkoConverterTest, SentencesInOkurigana) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"漢字を読む", u"漢字(かんじ)を読(よ)む"},
      {u"私は学生です。", u"私(わたし)は学生(がくせい)です。"},
      {u"申し込み書を書いた", u"申(もう)し込(こ)み書(しょ)を書(か)いた"},
      {u"東京都に住んでいます", u"東京(とうきょう)都(と)に住(す)んでいます"},
      {u"乗り換え案内を見る", u"乗(の)り換(か)え案内(あんない)を見(み)る"},
      {u"お父さんは元気です", u"お父(とう)さんは元気(げんき)です"},
      // A kanji the dictionary does not know keeps an empty reading.
      {u"鑫を見る", u"鑫()を見(み)る"},
      // Blanks are skipped before words and written nowhere.
      {u"今日 は 晴れ", u"今日(きょう)は晴(は)れ"},
      {u"", u""},
      {u"   ", u""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Okurigana(*converter_, text), expected) << testing::PrintToString(text);
  }
}

// The layouts themselves are tested on their own; here, that every argument reaches them.
TEST_F(VelkoConverterTest, ArgumentsReachTheLayouts) {
  struct Case {
    To to;
    Mode mode;
    RomajiSystem system;
    std::u16string expected;
  };
  const Case cases[] = {
      {To::Hiragana, Mode::Normal, RomajiSystem::Hepburn, u"いってしまった"},
      {To::Katakana, Mode::Spaced, RomajiSystem::Hepburn, u"イッ テ シマッ タ "},
      {To::Romaji, Mode::Normal, RomajiSystem::Nippon, u"itteshimatta"},
      {To::Romaji, Mode::Okurigana, RomajiSystem::Nippon, u"言<i>って詩<si>"},
      {To::Katakana, Mode::Furigana, RomajiSystem::Hepburn,
       u"<ruby>言<rp><</rp><rt>イ</rt><rp>></rp></ruby>って"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.mode == Mode::Normal || c.mode == Mode::Spaced ? u"言ってしまった"
                          : c.to == To::Romaji                             ? u"言って詩"
                                                                           : u"言って";
    EXPECT_EQ(converter_->Convert(text, c.to, c.mode, c.system, u"<", u">").Get(), c.expected)
        << static_cast<int>(c.to) << " " << static_cast<int>(c.mode);
  }
}

// Words of the dictionary where a small tsu, a ゔ, a syllable of small kana or a ヶ once came
// out wrong.
TEST_F(VelkoConverterTest, SmallTsuVuSyllablesAndSmallKe) {
  struct Case {
    std::u16string text;
    To to;
    Mode mode;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"あっ、行く", To::Romaji, Mode::Normal, u"a,iku"},
      {u"ヴァイオリン", To::Romaji, Mode::Normal, u"vaiorin"},
      {u"ちょっと", To::Romaji, Mode::Furigana,
       u"<ruby>ちょ<rp>(</rp><rt>cho</rt><rp>)</rp></ruby>っ"
       u"<ruby>と<rp>(</rp><rt>tto</rt><rp>)</rp></ruby>"},
      {u"三ヶ月", To::Hiragana, Mode::Normal, u"さんかげつ"},
      {u"三ヶ月", To::Romaji, Mode::Spaced, u"san kagetsu "},
      {u"三ヶ月", To::Hiragana, Mode::Okurigana, u"三(さん)ヶ月(げつ)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converter_->Convert(c.text, c.to, c.mode, RomajiSystem::Hepburn, u"(", u")").Get(),
              c.expected)
        << testing::PrintToString(c.text);
  }
}

TEST_F(VelkoConverterTest, FailuresReachTheCallerThroughTheTask) {
  auto bad_system = static_cast<RomajiSystem>(3);
  Task<std::u16string> task =
      converter_->Convert(u"漢字", To::Hiragana, Mode::Okurigana, bad_system, u"(", u")");
  EXPECT_THROW(task.Get(), Lexana::KeyNotFoundError);
  // A script or layout outside its members gives nothing, and no failure.
  EXPECT_EQ(
      converter_
          ->Convert(u"漢字", static_cast<To>(5), Mode::Okurigana, RomajiSystem::Hepburn, u"(", u")")
          .Get(),
      u"");
  EXPECT_EQ(
      converter_
          ->Convert(u"漢字", To::Romaji, static_cast<Mode>(-1), RomajiSystem::Hepburn, u"(", u")")
          .Get(),
      u"");
  // The converter stays usable.
  EXPECT_EQ(Okurigana(*converter_, u"漢字"), u"漢字(かんじ)");
}

// Many threads converting at once through one converter give what one thread gives.
TEST_F(VelkoConverterTest, ConcurrentConversionsAgree) {
  const std::vector<std::u16string> texts = {
      u"漢字を読む",     u"東京都に住んでいます",     u"申し込み書を書いた",
      u"鑫を見る",       u"すもももももももものうち", u"今日は晴れ、明日は雨でしょう。",
      u"言ってしまった", u"ラーメンを食べに行こう"};
  std::vector<std::u16string> expected;
  for (const std::u16string& text : texts) expected.push_back(Okurigana(*converter_, text));

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::vector<std::u16string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start all conversions first, then wait: they run on the pool in parallel.
      std::vector<Task<std::u16string>> tasks;
      for (int round = 0; round < kRounds; ++round) {
        for (const std::u16string& text : texts) {
          tasks.push_back(converter_->Convert(text, To::Hiragana, Mode::Okurigana,
                                              RomajiSystem::Hepburn, u"(", u")"));
        }
      }
      for (Task<std::u16string>& task : tasks) results[t].push_back(task.Get());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), texts.size() * kRounds);
    for (std::size_t i = 0; i < results[t].size(); ++i) {
      EXPECT_EQ(results[t][i], expected[i % texts.size()]);
    }
  }
}

TEST(VelkoConverterReleaseTest, ConversionsAfterDisposeFail) {
  VelkoConverter converter(TAVEL_DICTIONARY_DIR);
  EXPECT_EQ(Okurigana(converter, u"漢字"), u"漢字(かんじ)");
  converter.Dispose();
  converter.Dispose();  // passed on again; the tagger ignores it
  Task<std::u16string> task;
  EXPECT_NO_THROW(task = converter.Convert(u"漢字", To::Hiragana, Mode::Okurigana,
                                           RomajiSystem::Hepburn, u"(", u")"));
  EXPECT_THROW(task.Get(), Lexana::ObjectDisposedError);
  // The text is parsed before the layout is chosen.
  EXPECT_THROW(
      converter.Convert(u"", static_cast<To>(9), Mode::Normal, RomajiSystem::Hepburn, u"(", u")")
          .Get(),
      Lexana::ObjectDisposedError);
}

TEST(VelkoConverterReleaseTest, QueuedConversionsOutliveTheConverter) {
  std::vector<Task<std::u16string>> tasks;
  {
    VelkoConverter converter(TAVEL_DICTIONARY_DIR);
    for (int i = 0; i < 50; ++i) {
      tasks.push_back(converter.Convert(u"漢字を読む", To::Hiragana, Mode::Okurigana,
                                        RomajiSystem::Hepburn, u"(", u")"));
    }
  }
  for (Task<std::u16string>& task : tasks) EXPECT_EQ(task.Get(), u"漢字(かんじ)を読(よ)む");
}

TEST(VelkoConverterReleaseTest, BuiltInDictionary) {
  // The built-in dictionary unpacks under the temporary directory: a fresh one for this process.
  std::filesystem::path temp =
      std::filesystem::temp_directory_path() / ("velko-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  {
    VelkoConverter converter;
    EXPECT_EQ(Okurigana(converter, u"漢字を読む"), u"漢字(かんじ)を読(よ)む");
  }
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace Velko
