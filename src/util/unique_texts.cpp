/*
 * Deduplicates appends to a borrowed list with a hash set of lowered, optionally trimmed keys
 * seeded from the entries already present.
 */
#include "util/unique_texts.h"

#include "util/text.h"

namespace corvane {

UniqueTextList::UniqueTextList(std::vector<std::string>& list, Rule rule) : list_(list), rule_(rule) {
  for (const auto& text : list_) seen_.insert(key_of(text));
}

std::string UniqueTextList::key_of(const std::string& text) const {
  return to_ascii_lower(rule_ == Rule::NonBlank ? trim(text) : std::string_view(text));
}

bool UniqueTextList::push(std::string text) {
  std::string key = key_of(text);
  // An empty key means an empty text, or under NonBlank a blank one, which is refused.
  if (key.empty()) return false;
  if (!seen_.insert(std::move(key)).second) return false;
  list_.push_back(std::move(text));
  return true;
}

}  // namespace corvane
