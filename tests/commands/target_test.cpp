/*
 * Checks, from tables of cases, how read_target turns a command's JSON argument into a Target and
 * how target_to_start_body picks the one rule whose keys a start request sends.
 */
#include "commands/target.hpp"

#include <gtest/gtest.h>

// Targets are written with designated initializers naming only the fields that are set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelpa::commands {
namespace {

using nlohmann::json;

// In the object form, keys are case-sensitive, unknown keys are ignored, a null taskId counts as
// absent while a null personal fails, and an empty string is kept. In the array form, elements go
// by position: five or seven elements are read, while four, six or eight fail. The seven-element
// case sets resume from its last element.
TEST(ReadTarget, ObjectAndArrayForms) {
  struct Case {
    json value;
    std::optional<Target> target;  // none: the argument fails
  } cases[] = {
      {{{"taskId", "t1"}, {"other", 5}}, Target{.task_id = "t1"}},
      {{{"taskId", nullptr}, {"personal", true}}, Target{.personal = true}},
      {{{"taskId", ""}}, Target{.task_id = ""}},
      {{{"taskId", 5}}, std::nullopt},
      {{{"TaskId", "t1"}}, Target{}},
      {{{"personal", nullptr}}, std::nullopt},
      {{{"resume", "yes"}}, std::nullopt},
      {json::object(), Target{}},
      {json::array({"t", nullptr, nullptr, nullptr, nullptr}), Target{.task_id = "t"}},
      {json::array({nullptr, "a", "p", nullptr, nullptr, false, true}),
       Target{.activity_id = "a", .project_id = "p", .resume = true}},
      {json::array({nullptr, nullptr, nullptr, nullptr}), std::nullopt},
      {json::array({nullptr, nullptr, nullptr, nullptr, nullptr, false, false, false}),
       std::nullopt},
      {json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), std::nullopt},
      {json::array({1, nullptr, nullptr, nullptr, nullptr}), std::nullopt},
      {"taskId", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_target(c.value);
    if (c.target) {
      // ASSERT rather than EXPECT, so that *read is never dereferenced on a failed read; the error
      // is printed for the failing case.
      ASSERT_TRUE(read) << c.value << ": " << read.error();
      EXPECT_EQ(*read, *c.target) << c.value;
    } else {
      EXPECT_FALSE(read) << c.value;
    }
  }
}

TEST(TargetToStartBody, FirstRuleWinsAndOnlyItsKeysAreSent) {
  struct Case {
    Target target;
    std::optional<json> body;
  } cases[] = {
      {{.task_id = "t", .activity_id = "a", .personal = true}, json{{"taskId", "t"}}},
      {{.task_id = ""}, json{{"taskId", ""}}},
      {{.activity_id = "a"}, json{{"activityId", "a"}, {"projectId", nullptr}}},
      {{.activity_id = "a", .project_id = "p", .todo_id = "d"},
       json{{"activityId", "a"}, {"projectId", "p"}}},
      {{.project_id = "p"}, std::nullopt},
      {{.todo_id = "d", .meeting_id = "m"}, json{{"todoId", "d"}}},
      {{.meeting_id = "m", .resume = true}, json{{"meetingId", "m"}}},
      {{.personal = true, .resume = true}, json{{"personal", true}}},
      {{.resume = true}, json{{"resume", true}}},
      {{}, std::nullopt},
  };
  // Comparing the optional itself also checks the cases that expect std::nullopt.
  for (const auto& c : cases) EXPECT_EQ(target_to_start_body(c.target), c.body);
}

}  // namespace
}  // namespace kelpa::commands
