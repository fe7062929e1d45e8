#include "bridge/command.h"

namespace bridge {

namespace {
constexpr std::string_view kServicePrefix = "plugin:";
}

CommandName::CommandName(std::string name) : full(std::move(name)) {
  std::string_view rest = full;
  if (!rest.starts_with(kServicePrefix)) {
    command = full;
    return;
  }
  is_service = true;
  rest.remove_prefix(kServicePrefix.size());
  size_t bar = rest.find('|');
  service = rest.substr(0, bar);
  if (bar != std::string_view::npos) command = rest.substr(bar + 1);
}

}  // namespace bridge
