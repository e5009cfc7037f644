/*
 * Turns a TimerSnapshot into the fourteen-key record the web views read, either as an ordered_json
 * tree or as compact text. Both forms list the keys in the same order, take enum texts from
 * timer_phase_text and problem_kind_text, and share the helpers for problems, optional texts and
 * the shortcut, so absent values come out as null in both. The text form appends each value
 * straight to one string.
 */
#include "app/timer_snapshot.hpp"

#include "app/app_config.hpp"
#include "util/json.hpp"

namespace kelpa::app {
namespace {

using nlohmann::ordered_json;

// An absent text becomes JSON null, not an empty string, so the views can tell "none" from "".
ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// No problem gives null; otherwise an object with "kind" before "text", as ordered_json keeps
// insertion order.
ordered_json problem_json(const std::optional<Problem>& problem) {
  if (!problem) return nullptr;
  ordered_json out = ordered_json::object();
  out["kind"] = problem_kind_text(problem->kind);
  out["text"] = problem->text;
  return out;
}

ordered_json shortcut_json(const ShortcutStatus& shortcut) {
  ordered_json out = ordered_json::object();
  out["accelerator"] = shortcut.accelerator;
  out["problem"] = optional_text(shortcut.problem);
  return out;
}

// Goes through the JSON writer so that quotes or control characters in a server name or version
// are escaped and the output stays valid JSON.
void append_string(std::string& out, std::string_view text) {
  out += util::write_json_ordered(ordered_json(text));
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

std::string_view timer_phase_text(TimerPhase phase) {
  switch (phase) {
    case TimerPhase::signed_out:
      return "signedOut";
    case TimerPhase::signing_in:
      return "signingIn";
    case TimerPhase::ready:
      return "ready";
  }
  // Reached only for a value outside the three enumerators; it reads as signed out.
  return "signedOut";
}

std::string_view problem_kind_text(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::plan:
      return "plan";
    case ProblemKind::closed:
      return "closed";
    case ProblemKind::offline:
      return "offline";
    case ProblemKind::ended:
      return "ended";
    case ProblemKind::sign_in:
      return "signIn";
  }
  // Reached only for a value outside the five enumerators; it reads as offline.
  return "offline";
}

// A plain copy is enough: every member is a value type, so the strings and JSON trees are copied
// with the struct.
TimerSnapshot clone_timer_snapshot(const TimerSnapshot& snapshot) { return snapshot; }

ordered_json timer_snapshot_json(const TimerSnapshot& s) {
  ordered_json out = ordered_json::object();
  out["phase"] = timer_phase_text(s.phase);
  out["view"] = s.view;
  out["receivedAt"] = s.received_at;
  out["problem"] = problem_json(s.problem);
  out["server"] = s.server;
  out["autostart"] = s.autostart;
  out["pinned"] = s.pinned;
  out["mini"] = s.mini;
  out["notifications"] = s.notifications;
  out["look"] = s.look;
  out["version"] = s.version;
  out["platform"] = kPlatformName;
  out["update"] = optional_text(s.update);
  out["shortcut"] = shortcut_json(s.shortcut);
  return out;
}

// Written by hand so that the raw view is not copied into the record first.
std::string serialize_timer_snapshot(const TimerSnapshot& s) {
  std::string out;
  out.reserve(512);
  out += "{\"phase\":";
  append_string(out, timer_phase_text(s.phase));
  out += ",\"view\":";
  out += util::write_json_ordered(s.view);
  out += ",\"receivedAt\":";
  // The same integer the tree form stores, written in decimal without quotes.
  out += std::to_string(s.received_at);
  out += ",\"problem\":";
  out += util::write_json_ordered(problem_json(s.problem));
  out += ",\"server\":";
  append_string(out, s.server);
  out += ",\"autostart\":";
  append_bool(out, s.autostart);
  out += ",\"pinned\":";
  append_bool(out, s.pinned);
  out += ",\"mini\":";
  append_bool(out, s.mini);
  out += ",\"notifications\":";
  append_bool(out, s.notifications);
  out += ",\"look\":";
  out += util::write_json_ordered(s.look);
  out += ",\"version\":";
  append_string(out, s.version);
  out += ",\"platform\":";
  append_string(out, kPlatformName);
  out += ",\"update\":";
  out += util::write_json_ordered(optional_text(s.update));
  out += ",\"shortcut\":";
  out += util::write_json_ordered(shortcut_json(s.shortcut));
  out += '}';
  return out;
}

}  // namespace kelpa::app
