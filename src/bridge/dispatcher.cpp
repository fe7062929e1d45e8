#include "bridge/dispatcher.h"

#include <utility>

#include "platform/main_thread.h"
#include "platform/task_pool.h"

namespace bridge {

namespace {

void run(const Handler& handler, const Call& call, platform::Responder& responder) {
  settle(handler(call), responder);
}

// Runs the handler on a worker. The call and its responder are let go on the main thread,
// where what they hold of the web view (the pending reply) belongs.
void run_off_main(const Command& command, std::unique_ptr<Call> call,
                  platform::ResponderPtr responder) {
  std::vector<std::string> keys;
  if (command.runs_on == RunsOn::InOrder && command.touches) keys = command.touches(*call);
  auto task = [handler = command.handler, call = std::shared_ptr<Call>(std::move(call)),
               responder = std::move(responder)]() mutable {
    run(handler, *call, *responder);
    platform::post_to_main([call = std::move(call), responder = std::move(responder)] {});
  };
  if (command.runs_on == RunsOn::InOrder)
    platform::spawn_in_order(std::move(keys), std::move(task));
  else
    platform::spawn_task(std::move(task));
}

}  // namespace

void Dispatcher::add_commands(std::vector<Command> commands) {
  for (Command& command : commands) program_.insert_or_assign(command.name, std::move(command));
}

void Dispatcher::add_service(Service service) {
  ServiceTable& table = services_[service.name];
  table.core = service.core;
  table.commands.clear();
  for (Command& command : service.commands)
    table.commands.insert_or_assign(command.name, std::move(command));
}

std::vector<std::string> Dispatcher::command_names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : program_) names.push_back(name);
  for (const auto& [service, table] : services_)
    for (const auto& [name, command] : table.commands)
      names.push_back("plugin:" + service + "|" + name);
  return names;
}

std::vector<Dispatcher::CatalogueRow> Dispatcher::catalogue_rows() const {
  std::vector<CatalogueRow> rows;
  for (const auto& [name, command] : program_) rows.push_back({"", name, command.admission});
  for (const auto& [service, table] : services_) {
    std::string ns = table.core ? "core:" + service : service;
    for (const auto& [name, command] : table.commands)
      rows.push_back({ns, name, command.admission});
  }
  return rows;
}

void Dispatcher::dispatch(const CommandName& name, std::unique_ptr<Call> call,
                          platform::ResponderPtr responder) const {
  const Table* table = &program_;
  if (name.is_service) {
    auto service = services_.find(name.service);
    if (service == services_.end()) {
      responder->reject("plugin " + name.service + " not found");
      return;
    }
    table = &service->second.commands;
  }
  auto entry = table->find(name.command);
  if (entry == table->end()) {
    responder->reject("Command " + name.command + " not found");
    return;
  }
  const Command& command = entry->second;
  if (auto checked = check_args(call->args, command.args); !checked) {
    responder->reject(checked.error());
    return;
  }
  call->responder = responder;
  if (command.runs_on == RunsOn::MainThread) {
    run(command.handler, *call, *responder);
    return;
  }
  run_off_main(command, std::move(call), std::move(responder));
}

}  // namespace bridge
