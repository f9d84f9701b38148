// The tagger: made ready by Create from a dictionary directory (or the built-in
// dictionary), then splits texts into their minimum-cost sequence of words.
//
//   auto tagger = Specialized::MeCabIpaDicTagger::Create();
//   for (auto& word : tagger->Parse(u"すもももももももものうち")) ...
//
// One tagger serves any number of threads parsing at once without a lock: a parse
// writes only its own lattice. Dispose() must not run while a parse runs; afterwards
// every parse fails with ObjectDisposedError. The dictionary files stay mapped until
// Dispose() or destruction, and after that as long as a parse's result or lattice
// holds them: the words of a parse stay readable, features included.
#ifndef LEXANA_MECAB_TAGGER_BASE_H_
#define LEXANA_MECAB_TAGGER_BASE_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_dictionary.h"
#include "errors.h"
#include "mecab_lattice.h"
#include "mecab_param.h"
#include "mecab_parse_result.h"
#include "viterbi.h"

namespace Lexana {

template <class TNode>
class MeCabTaggerBase {
 public:
  using NodeAllocatorFn = typename MeCabLattice<TNode>::NodeAllocatorFn;
  using UserDics = std::vector<std::optional<std::string>>;

  virtual ~MeCabTaggerBase() = default;
  MeCabTaggerBase(const MeCabTaggerBase&) = delete;  // owns the dictionaries
  MeCabTaggerBase& operator=(const MeCabTaggerBase&) = delete;

  // Makes a tagger with `tagger_allocator`, then opens char.bin, sys.dic, the user
  // dictionaries, unk.dic and matrix.bin of the directory, checking each. With no
  // directory (none, empty or blank) the built-in dictionary is unpacked under the
  // temporary directory and used. On any failure the half-made tagger is disposed and
  // the error passed on. `name` is not used.
  template <class TTagger>
  static std::unique_ptr<TTagger> Create(const std::optional<std::string>& dic_dir,
                                         const std::optional<UserDics>& user_dics,
                                         std::unique_ptr<TTagger> (*tagger_allocator)(),
                                         NodeAllocatorFn node_allocator, std::string_view name);

  // The dictionary directory: `dic_dir` unchanged when it holds anything but
  // whitespace, else the built-in dictionary's directory, unpacked when needed.
  static std::string GetTrimedDicDir(const std::optional<std::string>& dic_dir);
  // The user dictionary names in order; none gives an empty list.
  static UserDics GetTirmedUserDics(const std::optional<UserDics>& user_dics);

  // The words of the best path in text order, without BOS and EOS.
  MeCabParseResult<TNode> Parse(std::u16string_view text) const {
    return Parse(text.data(), static_cast<int32_t>(CheckedLength(text.size())));
  }
  MeCabParseResult<TNode> Parse(const char16_t* text, int32_t length) const {
    CheckParse(text, length);
    // The best path alone is searched on compact candidates: only its words become nodes. The
    // rest of the lattice is made if someone follows a link to it.
    MeCabLattice<TNode> lattice(NodeAllocator, MeCabParam(),
                                typename MeCabLattice<TNode>::BestPathOnly());
    lattice.KeepFiles(viterbi_->GetTokenizer().Files());
    std::u16string_view copy = viterbi_->SearchBestPath(text, length, lattice);
    Core::Arena& arena = lattice.GetArena();
    lattice.SetPending(new (arena.Allocate(sizeof(ListsOnRequest), alignof(ListsOnRequest)))
                           ListsOnRequest(*this, copy, lattice));
    return MeCabParseResult<TNode>(std::move(lattice));
  }

  // The whole lattice, searched at the parameters' level.
  MeCabLattice<TNode> ParseToLattice(const char16_t* text, int32_t length,
                                     const MeCabParam& param) const {
    CheckParse(text, length);
    MeCabLattice<TNode> lattice(NodeAllocator, param, length);
    lattice.KeepFiles(viterbi_->GetTokenizer().Files());
    viterbi_->Analyze(text, length, lattice);
    return lattice;
  }

  // Closes the dictionary files and makes every later parse fail; acts once.
  void Dispose() { Dispose(true); }
  bool IsDisposed() const { return disposed_.load(std::memory_order_relaxed); }

  Core::Viterbi<TNode>& GetViterbi() { return *viterbi_; }
  const Core::Viterbi<TNode>& GetViterbi() const { return *viterbi_; }

  // Makes every node of a parse.
  NodeAllocatorFn NodeAllocator = nullptr;

 protected:
  // `object_name` is the class's namespace-qualified name, named by ObjectDisposedError.
  explicit MeCabTaggerBase(std::string object_name)
      : viterbi_(std::make_unique<Core::Viterbi<TNode>>()), object_name_(std::move(object_name)) {}

  virtual void Dispose(bool disposing) {
    if (disposed_.load(std::memory_order_relaxed)) return;
    if (disposing) viterbi_->Dispose();
    disposed_.store(true, std::memory_order_relaxed);
  }

 private:
  // The node lists of a best-path parse and the links of its words off the path, made on
  // request by the search of lattice level 0 over the same text, in the parse's arena, with the
  // path's own nodes: a parse shows the same lattice whichever search found its path. The parse
  // may outlive the tagger: the files that the lattice keeps tell whether it is still there.
  class ListsOnRequest final : public Core::PendingLattice<TNode> {
   public:
    ListsOnRequest(const MeCabTaggerBase& tagger, std::u16string_view text,
                   MeCabLattice<TNode>& lattice)
        : tagger_(tagger),
          files_(lattice.Files()),
          object_name_(CopyToArena(tagger.object_name_, lattice.GetArena())),
          text_(text),
          arena_(&lattice.GetArena()),
          bos_(lattice.BosNode),
          eos_(lattice.EosNode),
          words_(lattice.BestResult) {}

    void Make() override {
      if (made_) return;
      if (files_->closed.load(std::memory_order_relaxed)) {
        throw ObjectDisposedError(std::string(object_name_));
      }
      const auto length = static_cast<int32_t>(text_.size());
      tagger_.CheckParse(text_.data(), length);
      TNode** path = arena_->NewUninitialized<TNode*>(words_.size() + 2);
      path[0] = bos_;
      path[1] = eos_;
      std::copy(words_.begin(), words_.end(), path + 2);
      MeCabLattice<TNode> lattice(tagger_.NodeAllocator, MeCabParam(), length, *arena_,
                                  {path, words_.size() + 2});
      tagger_.viterbi_->Analyze(text_.data(), length, lattice);
      this->BeginNodeList = lattice.BeginNodeList;
      this->EndNodeList = lattice.EndNodeList;
      made_ = true;
    }

   private:
    static std::string_view CopyToArena(std::string_view text, Core::Arena& arena) {
      char* chars = arena.NewUninitialized<char>(text.size());
      std::copy(text.begin(), text.end(), chars);
      return {chars, text.size()};
    }

    const MeCabTaggerBase& tagger_;  // read only while files_ is open
    const Core::DictionaryFiles* files_;
    std::string_view object_name_;
    std::u16string_view text_;
    Core::Arena* arena_;
    TNode* bos_;
    TNode* eos_;
    std::span<TNode* const> words_;
    bool made_ = false;
  };

  void CheckParse(const char16_t* text, int32_t length) const {
    if (disposed_.load(std::memory_order_relaxed)) throw ObjectDisposedError(object_name_);
    if (length < 0) {
      throw ArgumentOutOfRangeError("length", "Non-negative number required.");
    }
    if (text == nullptr && length > 0) throw ArgumentNullError("text");
  }

  static std::size_t CheckedLength(std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX)) {
      throw ArgumentOutOfRangeError("length", "The text is longer than 2^31 - 1 code units.");
    }
    return length;
  }

  std::unique_ptr<Core::Viterbi<TNode>> viterbi_;
  std::string object_name_;
  std::atomic<bool> disposed_{false};
};

template <class TNode>
template <class TTagger>
std::unique_ptr<TTagger> MeCabTaggerBase<TNode>::Create(
    const std::optional<std::string>& dic_dir, const std::optional<UserDics>& user_dics,
    std::unique_ptr<TTagger> (*tagger_allocator)(), NodeAllocatorFn node_allocator,
    std::string_view /*name*/) {
  std::unique_ptr<TTagger> tagger = tagger_allocator();
  tagger->NodeAllocator = node_allocator;
  try {
    std::string dir = GetTrimedDicDir(dic_dir);
    Core::Tokenizer& tokenizer = tagger->GetViterbi().GetTokenizer();
    tokenizer.Open(dir, GetTirmedUserDics(user_dics));
    Core::Connector& connector = tagger->GetViterbi().GetConnector();
    connector.Open(dir);
    // Every context id must lie inside the matrix, so that no cost is read outside it.
    tokenizer.CheckContextIds(connector.LSize(), connector.RSize());
  } catch (...) {
    tagger->Dispose();
    throw;
  }
  return tagger;
}

template <class TNode>
std::string MeCabTaggerBase<TNode>::GetTrimedDicDir(const std::optional<std::string>& dic_dir) {
  return Core::ResolveDictionaryDirectory(dic_dir);
}

template <class TNode>
typename MeCabTaggerBase<TNode>::UserDics MeCabTaggerBase<TNode>::GetTirmedUserDics(
    const std::optional<UserDics>& user_dics) {
  return user_dics ? *user_dics : UserDics();
}

}  // namespace Lexana

#endif  // LEXANA_MECAB_TAGGER_BASE_H_
