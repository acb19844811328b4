/*
 * Checks the sentence that sums up a cat's life from two counts, talks and feeds, in three
 * languages. One parameterised test runs over a table of cases. A count of zero or below drops its
 * half of the sentence, so -4 talks and 12 feeds mention only the treats, and with neither half
 * there is no sentence at all.
 */
#include "cat/LifeRecord.h"

#include <gtest/gtest.h>

namespace {

struct SummaryCase {
    qint64 talks;
    qint64 feeds;
    Lang lang;
    const char* expected; // nullptr: no sentence
};

class LifeRecordSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(LifeRecordSummary, BuildsTheSentence)
{
    const SummaryCase& c = GetParam();
    const auto s = LifeRecord::summary(c.talks, c.feeds, c.lang);
    if (!c.expected) {
        // Prints the unwanted sentence if there is one.
        EXPECT_FALSE(s.has_value()) << s.value_or(QString()).toStdString();
        // The checks below read the sentence and the expected text, and neither exists in this
        // case.
        return;
    }
    ASSERT_TRUE(s.has_value());
    // Decoded as UTF-8, since the Korean and Japanese rows are not ASCII.
    EXPECT_EQ(*s, QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LifeRecordSummary, ::testing::Values(
    // Nothing to tell, in every language, also for negative counts.
    SummaryCase{0, 0, Lang::en, nullptr},
    SummaryCase{0, 0, Lang::ko, nullptr},
    SummaryCase{-3, -1, Lang::ja, nullptr},
    // English: singular exactly at 1.
    SummaryCase{1, 0, Lang::en, "We talked 1 time."},
    SummaryCase{2, 0, Lang::en, "We talked 2 times."},
    SummaryCase{0, 1, Lang::en, "I had 1 treat."},
    SummaryCase{-4, 12, Lang::en, "I had 12 treats."},
    SummaryCase{5, 1, Lang::en, "We talked 5 times, and I had 1 treat."},
    SummaryCase{1, 1000, Lang::en, "We talked 1 time, and I had 1000 treats."},
    // Korean and Japanese: no plural, no full stop.
    SummaryCase{3, 0, Lang::ko, "우리 3번 이야기했어"},
    SummaryCase{0, 1, Lang::ko, "간식 1번 먹었어"},
    SummaryCase{2, 7, Lang::ko, "우리 2번 이야기했고, 간식 7번 먹었어"},
    SummaryCase{1, -2, Lang::ja, "1回おしゃべりしたよ"},
    SummaryCase{0, 4, Lang::ja, "おやつを4回食べたよ"},
    SummaryCase{10, 2, Lang::ja, "10回おしゃべりして、おやつを2回食べたよ"}));

} // namespace
