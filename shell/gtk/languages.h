// The user's preferred languages for the web view, from the locale.
#pragma once

#include <string>
#include <vector>

namespace quillo::gtk {

// Locale names as GLib lists them ("he_IL.UTF-8", "he_IL", "he", "C") to
// language tags ("he-IL", "he"): encoding and modifier dropped, "C" and
// "POSIX" skipped, duplicates removed, order kept.
std::vector<std::string> language_tags(const std::vector<std::string>& locale_names);

}  // namespace quillo::gtk
