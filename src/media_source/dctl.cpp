#include "media_source/dctl.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "util/env.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/unique_texts.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Folders already entered, by device and inode, so link loops end.
using Visited = std::set<std::pair<dev_t, ino_t>>;

// One folder being walked: its path and its listing, read whole on entry so that no folder
// handle stays open while deeper folders are walked.
struct FolderEntry {
  std::string name;
  unsigned char type;  // as the listing reports it (DT_UNKNOWN when it does not)
};

struct FolderListing {
  std::string path;
  std::vector<FolderEntry> entries;
  std::size_t next = 0;
};

std::optional<FolderListing> list_folder(const std::string& path, Visited& visited) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (!visited.emplace(st.st_dev, st.st_ino).second) return std::nullopt;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  FolderListing listing{path, {}, 0};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  return listing;
}

void add_dctl_names(std::string_view file_name, UniqueTextList& names) {
  const auto ext = path_extension(file_name);
  if (!ext || !equals_ignore_ascii_case(*ext, "dctl")) return;
  const std::string name = utf8_lossy(file_name);
  names.push(std::string(trim(name)));
  if (auto stem = path_file_stem(name)) names.push(std::string(trim(*stem)));
}

// True when the entry is a folder, following links; the listing's type saves a stat call
// for plain files and folders.
bool entry_is_folder(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type == DT_REG) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect_into(const std::string& dir, UniqueTextList& names, Visited& visited) {
  // An explicit stack keeps deep trees off the call stack; each folder is walked where the
  // listing meets it, before the rest of its parent.
  std::vector<FolderListing> stack;
  if (auto root = list_folder(dir, visited)) stack.push_back(std::move(*root));
  while (!stack.empty()) {
    FolderListing& top = stack.back();
    if (top.next >= top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const FolderEntry& entry = top.entries[top.next++];
    std::string path = top.path;
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry.name;
    if (entry_is_folder(path, entry.type)) {
      if (auto child = list_folder(path, visited)) stack.push_back(std::move(*child));
      continue;
    }
    add_dctl_names(entry.name, names);
  }
}

bool has_gopro_word(std::string_view name) {
  const std::string lower = to_ascii_lower(name);
  for (std::string_view word : {"gopro", "hero", "protune", "gx"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> default_gopro_aces_dctl_dirs() {
  // An empty HOME counts as unset: it would make the folder relative to the working folder.
  const auto home = env_get_nonempty("HOME");
  if (!home) return {};
  std::string dir = *home;
  if (dir.back() != '/') dir += '/';
  dir += "Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/DCTL";
  return {dir};
}

void collect_dctl_files(const std::string& dir, std::vector<std::string>& names) {
  Visited visited;
  UniqueTextList list(names, UniqueTextList::Rule::NonBlank);
  collect_into(dir, list, visited);
}

std::vector<std::string> find_gopro_dctls(const std::vector<std::string>& dirs) {
  std::vector<std::string> all;
  UniqueTextList list(all, UniqueTextList::Rule::NonBlank);
  Visited visited;
  for (const std::string& dir : dirs) {
    const std::string_view trimmed = trim(dir);
    if (trimmed.empty()) continue;
    collect_into(std::string(trimmed), list, visited);
  }
  std::vector<std::string> gopro;
  UniqueTextList gopro_list(gopro, UniqueTextList::Rule::NonBlank);
  for (std::string& name : all) {
    if (has_gopro_word(name)) gopro_list.push(std::move(name));
  }
  return gopro;
}

std::vector<std::string> dctl_candidates_for_clip(const std::optional<std::string>& transform,
                                                  const std::optional<std::string>& label,
                                                  ColorWorkflow workflow,
                                                  const std::vector<std::string>& dctl_names) {
  std::vector<std::string> out;
  UniqueTextList list(out, UniqueTextList::Rule::NonBlank);
  if (workflow == ColorWorkflow::Aces && label) {
    const std::string lower = to_ascii_lower(trim(*label));
    if (lower.find("gopro") != std::string::npos || lower.find("hero") != std::string::npos) {
      for (const std::string& name : dctl_names) list.push(name);
    }
  }
  if (transform && !is_blank(*transform)) list.push(std::string(trim(*transform)));
  return out;
}

}  // namespace corvane

