/*
 * Checks the archive timeline: findTimelineIssues reports the gaps and overlaps of recorded spans
 * within a time range, and archiveSpans builds spans from the segment file names in a folder.
 */
#include "core/archive/timeline.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/archive/stamps.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

// Spans and expected issues are written in minutes and scaled by this into seconds, so {10, 25}
// stands for 600 to 1500.
constexpr std::time_t kMin = 60;

TEST(Timeline, GapsAndOverlapsWithinTheRange) {
    using K = TimelineIssue::Kind;
    struct Case {
        const char* what;
        std::vector<std::pair<std::time_t, std::time_t>> spans;  // in minutes
        std::vector<std::tuple<K, std::time_t, std::time_t>> expected;
    };
    const Case cases[] = {
        {"chained segments leave no gap", {{0, 10}, {10, 20}, {20, 60}}, {}},
        {"a missing stretch", {{0, 10}, {25, 60}}, {{K::Gap, 10, 25}}},
        {"nothing at the ends", {{5, 50}}, {{K::Gap, 0, 5}, {K::Gap, 50, 60}}},
        {"an overlap", {{0, 30}, {20, 60}}, {{K::Overlap, 20, 30}}},
        {"a segment inside another", {{0, 60}, {10, 20}}, {{K::Overlap, 10, 20}}},
        {"unsorted input, spans beyond the range", {{50, 70}, {-10, 50}}, {}},
        {"empty archive", {}, {{K::Gap, 0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchiveSpan> spans;
        for (auto [a, b] : c.spans) spans.push_back({a * kMin, b * kMin, ""});
        // Issues come out in time order and limited to the hour: {50, 70} and {-10, 50} together
        // cover it exactly, so nothing is reported, while no spans at all give one gap from 0 to
        // 60.
        std::vector<TimelineIssue> got = findTimelineIssues(spans, 0, 60 * kMin);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, std::get<0>(c.expected[i]));
            EXPECT_EQ(got[i].from, std::get<1>(c.expected[i]) * kMin);
            EXPECT_EQ(got[i].to, std::get<2>(c.expected[i]) * kMin);
        }
    }
}

TEST(Timeline, SpansComeFromSegmentNamesOnly) {
    test::TempDir dir;
    for (const char* name : {"0912262350a1012260000.mp3", "0912262350a1012260000_2.mp3",
                             "notes.mp3", "0912262360a1012260000.mp3"})
        std::ofstream(dir / name) << "x";
    // Each file holds the same single byte, so only the names can tell them apart; two of the four
    // yield spans, each exactly ten minutes long.
    std::vector<ArchiveSpan> spans = archiveSpans(dir.path);
    ASSERT_EQ(spans.size(), 2u);
    for (const ArchiveSpan& s : spans) EXPECT_EQ(s.end - s.start, 10 * kMin) << s.name;
}

}  // namespace
}  // namespace zvt
