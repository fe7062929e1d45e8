#include "program/stand_in_tables.h"

#include <set>
#include <string>

#include "bridge/access/decision.h"
#include "bridge/access/tables.h"
#include "bridge/args.h"
#include "bridge/wire/wire.h"
#include "program/commands.h"
#include "services/event/events.h"
#include "shell/startup/startup.h"

namespace program {

namespace {

using bridge::ArgKind;
using platform::Json;

// Any origin the program would trust: the verdicts do not depend on which.
constexpr const char* kTrustedOrigin = "https://hosted.invalid";

Json admitted_commands() {
  auto tables = bridge::build_access_tables(assembled_commands(), {kTrustedOrigin});
  // A build defect: the origin above is one the program trusts.
  if (!tables) shell::fatal(tables.error());
  std::set<std::string> names;
  for (const auto& [name, grants] : tables.value().resolved.allowed) names.insert(name);
  for (const auto& [name, grants] : tables.value().resolved.denied) names.insert(name);
  const bridge::Origin page{bridge::OriginKind::Remote, std::string(kTrustedOrigin) + "/"};
  Json admitted = Json::array();
  for (const std::string& name : names) {
    auto verdict = bridge::decide(tables.value().resolved, bridge::CommandName(name),
                                  bridge::kMainWindow, page);
    if (verdict.kind == bridge::Verdict::Kind::Admitted) admitted.push_back(name);
  }
  return admitted;
}

Json program_arguments() {
  Json commands = Json::object();
  for (const bridge::Command& command : command_table()) {
    Json args = Json::array();
    for (const bridge::ArgSpec& arg : command.args)
      args.push_back({{"key", arg.key},
                      {"path", arg.kind == ArgKind::Path},
                      {"expected", bridge::expected_type(arg.kind)}});
    commands[command.name] = args;
  }
  return commands;
}

// The argument errors with their variable parts written as {placeholders}.
Json argument_texts() {
  const platform::Payload none{Json::object()};
  const platform::Payload bytes{platform::Bytes{}};
  const platform::Payload nul{Json{{"{key}", std::string("\0", 1)}}};
  const bridge::Args empty("{command}", none);
  return {
      {"missing", empty.required("{key}").error()},
      {"bytesPayload", bridge::Args("{command}", bytes).required("{key}").error()},
      {"invalidType",
       empty.fail("{key}", bridge::invalid_type_text("{found}", "{expected}")).message},
      {"pathNul", bridge::Args("{command}", nul).path("{key}").error()},
  };
}

// What the event service, which the stand-in plays itself, refuses.
Json event_texts() {
  const platform::Payload none{Json::object()};
  return {
      {"badName", services::kBadEventName},
      {"nameType", bridge::expected_type(ArgKind::String)},
      {"idType", services::kEventIdType},
      {"payloadDepth", services::kMaxEventPayloadDepth},
      {"payloadTooDeep",
       bridge::Args("{command}", none).fail("payload", services::too_deep_payload()).message},
  };
}

}  // namespace

platform::Json stand_in_tables() {
  namespace wire = bridge::wire;
  return Json{
      {"admitted", admitted_commands()},
      {"refusal", bridge::refusal_text("{command}")},
      {"arguments", program_arguments()},
      {"argumentTexts", argument_texts()},
      {"events", event_texts()},
      {"limits",
       {{"textBytes", wire::kMaxTextBytes},
        {"payloadBytes", wire::kMaxPayloadBytes},
        {"jsonBytes", wire::kMaxJsonBytes},
        {"members", wire::kMaxMembers},
        {"depth", wire::kMaxDepth}}},
      {"limitTexts",
       {{"textBytes", wire::kTextTooLarge},
        {"payloadBytes", wire::kTooLarge},
        {"jsonBytes", wire::kTooMuchJson},
        {"members", wire::kTooMany},
        {"depth", wire::kTooDeep}}},
  };
}

}  // namespace program
