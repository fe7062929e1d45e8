#include "program/launch_file.h"

#include <optional>
#include <string>
#include <utility>

#include "files/text_files.h"

namespace zentrova_plivet_lib {

platform::Result<nlohmann::json> open_from_arg(zentrova_plivet_lib::AppState& state) {
  std::optional<std::string> path;
  {
    auto held = state.launch_file().lock();
    if (!held.ok()) return platform::error("lock: " + held.error());
    path = std::exchange(*held.value(), std::nullopt);
  }
  if (!path) return nlohmann::json(nullptr);
  auto content = files::read_text_file(*path);
  if (!content.ok()) return content.failure();
  nlohmann::json answer = nlohmann::json::object();
  answer["content"] = std::move(content).value();
  answer["path"] = std::move(*path);
  return answer;
}

}  // namespace zentrova_plivet_lib
