/*
 * Checks that language_tags turns locale names into tags in order.
 */
#include "languages.h"

#include <gtest/gtest.h>

using quillo::gtk::language_tags;

TEST(LanguageTags, TurnsLocaleNamesIntoTagsInOrder) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> tags;
  };
  // The codeset and the @ modifier are dropped, repeated tags collapse to one, and C, C.UTF-8 and
  // POSIX give no tag.
  const Case cases[] = {
      {{"he_IL.UTF-8", "he_IL", "he.UTF-8", "he", "C"}, {"he-IL", "he"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(language_tags(c.names), c.tags);
}
