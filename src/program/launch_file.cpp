#include "program/launch_file.h"

#include <optional>
#include <string>
#include <utility>

#include "files/text_files.h"

namespace program {

LaunchFileState::LaunchFileState(std::optional<std::string> launch_file)
    : slot_(LaunchSlot{std::move(launch_file), std::nullopt, {}}) {}

platform::Result<nlohmann::json> open_from_arg(LaunchFileState& state, const DocumentRef& caller) {
  std::optional<std::string> path;
  {
    auto held = state.slot().lock();
    if (!held.ok()) return platform::error("lock: " + held.error());
    LaunchSlot& slot = *held.value();
    if (slot.waiting) {
      path = std::exchange(slot.waiting, std::nullopt);
    } else if (slot.taken && slot.taken_by.window == caller.window &&
               slot.taken_by.document != caller.document) {
      path = slot.taken;
    }
    if (path) {
      // Taken (again) by this document, whatever the read gives: it asks once.
      slot.taken.reset();
      slot.taken_by = caller;
    }
  }
  if (!path) return nlohmann::json(nullptr);
  auto content = files::read_text_file(*path);
  if (!content.ok()) return content.failure();
  {
    auto held = state.slot().lock();
    if (!held.ok()) return platform::error("lock: " + held.error());
    // A later launch may have offered another file meanwhile; that one still waits.
    if (held.value()->taken_by == caller) held.value()->taken = *path;
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["content"] = std::move(content).value();
  answer["path"] = std::move(*path);
  return answer;
}

platform::Result<void> offer_launch_file(LaunchFileState& state, std::string path) {
  auto held = state.slot().lock();
  if (!held.ok()) return platform::error("lock: " + held.error());
  held.value()->waiting = std::move(path);
  return {};
}

}  // namespace program
