/*
 * Checks read_timer_view and its part readers against JSON text. The object form reads by key,
 * skipping unknown keys and using the last of repeated keys, and the array form reads by position
 * with fixed element counts. An absent or null member reads as none only where the type allows it.
 * A wrong type at any depth, or a null where a list or string is required, fails the whole view,
 * and reading never changes the value passed in.
 */
#include "app/timer_view.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace kelpa::app {
namespace {

using json = nlohmann::ordered_json;

// A parse failure is flagged but returns null, so the read that follows fails instead of the test
// stopping.
json parse(std::string_view text) {
  auto v = util::parse_json_ordered(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json();
}

// asOf, today and dayEnds are the required members, and every case table builds on this text.
constexpr std::string_view kMinimal =
    R"({"asOf":"2026-03-02T09:00:00Z","today":{"ms":600,"rate":1},"dayEnds":"2026-03-02T23:00:00Z"})";

TEST(TimerView, MinimalViewReadsWithNothingOptional) {
  auto v = read_timer_view(parse(kMinimal));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->as_of, "2026-03-02T09:00:00Z");
  EXPECT_EQ(v->day_ends, "2026-03-02T23:00:00Z");
  EXPECT_EQ(v->today, (Clock{600, 1, std::nullopt}));
  EXPECT_FALSE(v->running);
  EXPECT_FALSE(v->paused);
  EXPECT_FALSE(v->hunter);
  EXPECT_TRUE(v->projects.empty());
  EXPECT_TRUE(v->reminders.empty());
}

// "EntryId" is a different key and is ignored, and a named object without an id gets an empty id.
// Color and hunter level are not read, an absent ticket and personal give none and false, and a
// month's tracked clock may use the array form.
TEST(TimerView, FullViewReadsEveryMemberAndSkipsUnknownKeys) {
  auto v = read_timer_view(parse(R"({
      "asOf": "2026-03-02T09:00:00Z", "extra": {"anything": [1, 2]},
      "running": {"entryId": "e1", "EntryId": "other", "project": {"id": "p1", "name": "Atlas", "color": "#fff"},
                  "activity": {"name": "Design"}, "personal": true,
                  "clock": {"ms": 15, "rate": 1.5e0, "resetsAt": "2026-03-02T08:00:00Z"}},
      "paused": {"ticket": {"id": "t1", "name": "Fix"}},
      "today": {"ms": 15.0, "rate": 0},
      "dayEnds": "2026-03-02T23:00:00Z",
      "hunter": {"art": "fox", "level": 3},
      "projects": [{"id": "p1", "month": {"tracked": {"ms": 1, "rate": 0}, "budgetMs": 3600000}},
                   {"id": "p2", "month": null}, {"id": "p3", "month": {"tracked": [2, 0, null], "budgetMs": null}}],
      "reminders": [{"id": "r1", "title": "Stand-up", "body": "In 5 minutes"}]
    })"));
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->running);
  EXPECT_EQ(v->running->entry_id, "e1");
  EXPECT_EQ(v->running->project, (Named{"p1", "Atlas"}));
  EXPECT_EQ(v->running->activity, (Named{"", "Design"}));
  EXPECT_FALSE(v->running->ticket);
  EXPECT_TRUE(v->running->personal);
  EXPECT_EQ(v->running->clock, (Clock{15, 1.5, "2026-03-02T08:00:00Z"}));
  ASSERT_TRUE(v->paused);
  EXPECT_EQ(v->paused->ticket, (Named{"t1", "Fix"}));
  EXPECT_FALSE(v->paused->personal);
  EXPECT_EQ(v->today.ms, 15);
  EXPECT_EQ(v->hunter, (Hunter{"fox"}));
  ASSERT_EQ(v->projects.size(), 3u);
  EXPECT_EQ(v->projects[0].month, (Month{{1, 0, std::nullopt}, 3600000}));
  EXPECT_FALSE(v->projects[1].month);
  EXPECT_EQ(v->projects[2].month, (Month{{2, 0, std::nullopt}, std::nullopt}));
  EXPECT_EQ(v->reminders, (std::vector<Reminder>{{"r1", "Stand-up", "In 5 minutes"}}));
}

// Each text is the minimal view with one member changed.
struct Case {
  const char* name;
  const char* extra;  // members added to the minimal view
  bool reads;
};

// Optional objects accept null but lists do not. Inside a named value the name is required, and
// the id may be absent but not null or a number.
TEST(TimerView, NullAbsentAndTypeRulesHoldAtEveryDepth) {
  const Case cases[] = {
      {"running null is no timer", R"("running":null)", true},
      {"paused null is no pause", R"("paused":null)", true},
      {"hunter null is no hunter", R"("hunter":null)", true},
      {"projects null fails", R"("projects":null)", false},
      {"reminders null fails", R"("reminders":null)", false},
      {"projects not an array fails", R"("projects":{})", false},
      {"named without id reads", R"("paused":{"project":{"name":"A"}})", true},
      {"named without name fails", R"("paused":{"project":{"id":"p"}})", false},
      {"named id null fails", R"("paused":{"project":{"id":null,"name":"A"}})", false},
      {"named id as number fails", R"("paused":{"project":{"id":7,"name":"A"}})", false},
      {"personal absent reads", R"("paused":{})", true},
      {"personal null fails", R"("paused":{"personal":null})", false},
      {"personal as number fails", R"("paused":{"personal":1})", false},
      {"reminder without body fails",
       R"("reminders":[{"id":"a","title":"t","body":"b"},{"id":"b","title":"t"}])", false},
      {"project id missing fails", R"("projects":[{"month":null}])", false},
      {"month tracked missing fails", R"("projects":[{"id":"p","month":{"budgetMs":5}}])", false},
      {"budget as string fails",
       R"("projects":[{"id":"p","month":{"tracked":{"ms":1,"rate":1},"budgetMs":"5"}}])", false},
      {"entryId differing in case fails", R"("running":{"EntryId":"e","clock":{"ms":1,"rate":1}})",
       false},
      {"running without clock fails", R"("running":{"entryId":"e"})", false},
      {"hunter without art fails", R"("hunter":{})", false},
      {"hunter as string fails", R"("hunter":"fox")", false},
      {"resetsAt null is none",
       R"("running":{"entryId":"e","clock":{"ms":1,"rate":1,"resetsAt":null}})", true},
      {"resetsAt as number fails",
       R"("running":{"entryId":"e","clock":{"ms":1,"rate":1,"resetsAt":5}})", false},
  };
  for (const auto& c : cases) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, std::string(",") + c.extra);
    EXPECT_EQ(read_timer_view(parse(text)).has_value(), c.reads) << c.name;
  }
}

// Each text lacks a required member, has it null, or gives it the wrong type; the last three are
// not objects at all.
TEST(TimerView, RequiredMembersOfTheViewAndItsClock) {
  const char* texts[] = {
      R"({"today":{"ms":1,"rate":1},"dayEnds":"x"})",
      R"({"asOf":null,"today":{"ms":1,"rate":1},"dayEnds":"x"})",
      R"({"asOf":1,"today":{"ms":1,"rate":1},"dayEnds":"x"})",
      R"({"asOf":"x","dayEnds":"x"})",
      R"({"asOf":"x","today":{"ms":1,"rate":1}})",
      R"({"asOf":"x","today":{"ms":"1","rate":1},"dayEnds":"x"})",
      R"({"asOf":"x","today":{"ms":1},"dayEnds":"x"})",
      R"({"asOf":"x","today":{"ms":1,"rate":null},"dayEnds":"x"})",
      R"("a view")",
      R"(null)",
      R"(12)",
  };
  for (const char* t : texts) EXPECT_FALSE(read_timer_view(parse(t))) << t;
}

// The view array is asOf, running, paused, today and dayEnds, then optional hunter, projects and
// reminders, for five to eight elements; projects, once present, can't be null.
TEST(TimerView, ArrayFormsByPosition) {
  const std::string five =
      R"(["2026-03-02T09:00:00Z", null, null, [600, 1, null], "2026-03-02T23:00:00Z")";
  auto v = read_timer_view(parse(five + "]"));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->today, (Clock{600, 1, std::nullopt}));

  auto six = read_timer_view(parse(five + ", null]"));
  ASSERT_TRUE(six);
  EXPECT_FALSE(six->hunter);

  // Inside the array the parts use their own array forms: hunter as [art], a project as [id,
  // month] and a reminder as [id, title, body].
  auto eight = read_timer_view(parse(five + R"(, ["fox"], [["p", null]], [["r", "t", "b"]]])"));
  ASSERT_TRUE(eight) << eight.error();
  EXPECT_EQ(eight->hunter, (Hunter{"fox"}));
  EXPECT_EQ(eight->projects, (std::vector<Project>{{"p", std::nullopt}}));
  EXPECT_EQ(eight->reminders, (std::vector<Reminder>{{"r", "t", "b"}}));

  EXPECT_FALSE(read_timer_view(parse(five + ", null, [], [], null]"))) << "nine elements";
  EXPECT_FALSE(read_timer_view(parse(R"(["2026-03-02T09:00:00Z", null, null, [600, 1, null]])")))
      << "four";
  EXPECT_FALSE(read_timer_view(parse(five + ", null, null]"))) << "projects null";

  // Paused takes 3 to 5 elements, Running exactly 7, Clock exactly 3.
  EXPECT_EQ(read_paused(parse(R"([null, null, null])"))->personal, false);
  // The fourth element is the activity and the fifth is personal; with only three elements,
  // personal defaults to false.
  EXPECT_EQ(read_paused(parse(R"([null, null, null, ["", "Design"], true])"))->activity,
            (Named{"", "Design"}));
  EXPECT_FALSE(read_paused(parse(R"([null, null])")));
  EXPECT_FALSE(read_paused(parse(R"([null, null, null, null, false, 1])")));
  // Running's seventh element is its clock.
  EXPECT_TRUE(read_running(parse(R"(["e", null, null, null, null, false, [1, 1, null]])")));
  EXPECT_FALSE(read_running(parse(R"(["e", null, null, null, null, false])")));
  EXPECT_FALSE(read_clock(parse(R"([1, 1])")));
  EXPECT_FALSE(read_named(parse(R"(["only id"])")));
}

// Integer, decimal and exponent forms of 15 all read as 15.0, and with repeated keys the last wins
// for strings and objects alike.
TEST(TimerView, NumbersReadAlikeAndTheLastRepeatedKeyWins) {
  for (const char* ms : {"15", "15.0", "1.5e1"}) {
    std::string text =
        std::string(R"({"asOf":"x","today":{"ms":)") + ms + R"(,"rate":1},"dayEnds":"x"})";
    auto v = read_timer_view(parse(text));
    ASSERT_TRUE(v) << ms;
    EXPECT_EQ(v->today.ms, 15.0) << ms;
  }
  auto v = read_timer_view(parse(R"({"asOf":"x","asOf":"y","today":{"ms":1,"rate":1},"dayEnds":"x",
                                        "hunter":{"art":"a"},"hunter":{"art":"b"}})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_of, "y");
  EXPECT_EQ(v->hunter, (Hunter{"b"}));
}

// The reminder lacks title and body, so the read fails, yet the value must still compare equal
// afterwards.
TEST(TimerView, ReadingLeavesTheValueUnchanged) {
  const json before =
      parse(R"({"asOf":"x","today":{"ms":1,"rate":1},"dayEnds":"x","reminders":[{"id":"r"}]})");
  json value = before;
  EXPECT_FALSE(read_timer_view(value));
  EXPECT_EQ(value, before);
}

}  // namespace
}  // namespace kelpa::app
