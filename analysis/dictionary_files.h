// The mapped dictionary files of an open tokenizer, shared with the parses whose words point
// into them: the files stay mapped while a parse holds this record, also after the tokenizer
// is closed or destroyed.
//
//   std::shared_ptr<const DictionaryFiles> files = tokenizer.Files();   // kept by a lattice
//   if (files->closed) ...   // the tagger is gone: nothing more can be searched
//
// Made once at start-up; `closed` is then the one field that changes, and may be read from any
// thread.
#ifndef LEXANA_DICTIONARY_FILES_H_
#define LEXANA_DICTIONARY_FILES_H_

#include <atomic>
#include <memory>
#include <vector>

namespace Lexana::Core {

struct DictionaryFiles {
  // The mapping of every dictionary file (MeCabDictionary::Mapping).
  std::vector<std::shared_ptr<const void>> mappings;
  // Set when the tokenizer is closed or destroyed: what a parse would make later with it (the
  // rest of a lattice) cannot be made.
  std::atomic<bool> closed{false};
};

}  // namespace Lexana::Core

#endif  // LEXANA_DICTIONARY_FILES_H_
