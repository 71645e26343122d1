// DubbingFilters and PageCaches: the filter lists' merge and first values, the selection's
// start values, and caches replaced whole.
#include "tavurin/runner/dubbing_filters.h"

#include <gtest/gtest.h>

#include "tavurin/runner/page_caches.h"

namespace {

TEST(DubbingFiltersTest, FirstValuesFollowTextOrderAndAnEmptyListGivesZero) {
    DubbingFilters filters;
    EXPECT_EQ(filters.FirstDifficulty(), "0");
    EXPECT_EQ(filters.FirstVoiceType(), "0");
    EXPECT_EQ(filters.FirstFilmType(), "0");
    // The keys are compared as text, so "20" comes before "3"; by number it would be 3. The lists
    // are passed as voice types, film types, difficulties, and the empty third one still gives
    // "0".
    filters.Set({{"3", "male"}, {"20", "female"}}, {{"5", "film"}}, {});
    EXPECT_EQ(filters.FirstVoiceType(), "20");
    EXPECT_EQ(filters.FirstFilmType(), "5");
    EXPECT_EQ(filters.FirstDifficulty(), "0");
}

TEST(DubbingFiltersTest, AMergeAddsValuesAndKeepsTheNamesOfKnownOnes) {
    DubbingFilters filters;
    filters.Set({{"1", "old"}}, {}, {{"2", "easy"}});
    httpclient::CartoonFilters reply;
    // Key "1" is already known as "old" and keeps that name, while "4" is added.
    reply.voiceTypes = {{"1", "new"}, {"4", "child"}};
    reply.difficulties = {{"2", "hard"}};
    // No film type was set before, so this one merges into an empty list.
    reply.filmTypes = {{"9", "song"}};
    filters.Merge(reply);
    EXPECT_EQ(filters.VoiceTypes(), (DubbingFilters::Names{{"1", "old"}, {"4", "child"}}));
    EXPECT_EQ(filters.Difficulties(), (DubbingFilters::Names{{"2", "easy"}}));
    EXPECT_EQ(filters.FilmTypes(), (DubbingFilters::Names{{"9", "song"}}));
    // A later Set replaces every list whole.
    filters.Set({}, {}, {});
    EXPECT_TRUE(filters.VoiceTypes().empty());
}

TEST(DubbingFiltersTest, TheSelectionStartsAtAllDifficultiesAndIsReplacedWhole) {
    DubbingFilters filters;
    // The lists are empty here, so the start values don't come from them: the selected film type
    // is "1" where FirstFilmType would give "0".
    EXPECT_EQ(filters.SelectedDifficulty(), "-1");
    EXPECT_EQ(filters.SelectedVoiceType(), "0");
    EXPECT_EQ(filters.SelectedFilmType(), "1");
    // The order is difficulty, voice type, film type, unlike Set, which takes the difficulties
    // last. All are strings, so a swap would still compile.
    filters.Select("3", "2", "7");
    EXPECT_EQ(filters.SelectedDifficulty(), "3");
    EXPECT_EQ(filters.SelectedVoiceType(), "2");
    EXPECT_EQ(filters.SelectedFilmType(), "7");
}

TEST(PageCachesTest, EachCacheIsReplacedWholeAndLeavesTheOthers) {
    PageCaches caches;
    caches.SetListenSpeakCategoryReply("reply");
    caches.SetListenSpeakCategoryChildren({{1, "a"}, {2, "b"}});
    caches.SetListenSpeakPaperPages({{1, "p"}});
    caches.SetHistoryTestList({{1, "h1"}, {2, "h2"}});
    // The second call for the same cache: pages 1 and 2 must be gone afterwards, where a merge
    // would leave three pages.
    caches.SetListenSpeakCategoryChildren({{3, "c"}});
    EXPECT_EQ(caches.ListenSpeakCategoryChildren(), (PageCaches::Pages{{3, "c"}}));
    EXPECT_EQ(caches.ListenSpeakCategoryReply(), "reply");
    EXPECT_EQ(caches.ListenSpeakPaperPages(), (PageCaches::Pages{{1, "p"}}));
    EXPECT_EQ(caches.HistoryTestList(), (PageCaches::Pages{{1, "h1"}, {2, "h2"}}));
}

}  // namespace
