#include "services/app/app.h"

#include <utility>

namespace services {

using platform::Json;

namespace {

bridge::Command answer(std::string name, Json value) {
  return {std::move(name), bridge::RunsOn::MainThread,
          [value = std::move(value)](const bridge::Call&) -> platform::Result<bridge::Reply> {
            return value;
          }};
}

}  // namespace

bridge::Service app_service(const ProgramIdentity& identity) {
  return {"app",
          {
              answer("name", identity.name),
              answer("version", identity.version),
              answer("identifier", identity.identifier),
              answer("plivet_version", identity.shell_version),
              answer("bundle_type", nullptr),
              answer("supports_multiple_windows", true),
              answer("register_listener", nullptr),
              answer("remove_listener", nullptr),
          }};
}

}  // namespace services
