#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "bridge/command.h"
#include "platform/result.h"
#include "platform/web_view.h"

namespace services {

using platform::Json;
using platform::Result;

// One service command as its handler sees it.
struct Call {
  std::string_view command;
  const bridge::Call& call;
  bridge::Args args;
  platform::WebViewHost* host;  // the calling window, or null when it has gone

  bridge::App& app() const { return *call.app; }
};

// A handler answers a JSON value; a binary JSON value reaches the page as raw bytes.
using Handler = std::function<Result<Json>(Call&)>;
using HandlerTable = std::map<std::string, Handler, std::less<>>;

// The commands of a table, each run on the main thread.
std::vector<bridge::Command> table_commands(const HandlerTable& table);
// A service whose commands are the rows of a table.
bridge::Service table_service(std::string name, const HandlerTable& table);

// The error of a command that exists only for other platforms.
platform::Error not_on_this_platform(std::string_view what);

// Typed readers for the arguments the services share; each answers the argument error.
Result<double> number_arg(const bridge::Args& args, std::string_view key);
Result<std::uint32_t> u32_arg(const bridge::Args& args, std::string_view key);
Result<bool> bool_arg(const bridge::Args& args, std::string_view key);
// An array of byte values (0..255), as the page sends a Uint8Array inside an object.
Result<platform::Bytes> bytes_arg(const bridge::Args& args, std::string_view key);

}  // namespace services
