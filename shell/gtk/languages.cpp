/*
 * Turns locale names into language tags for the web view, cutting each name at its first '.' or
 * '@' and swapping '_' for '-'.
 */
#include "languages.h"

#include <algorithm>

namespace quillo::gtk {

std::vector<std::string> language_tags(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

}  // namespace quillo::gtk
