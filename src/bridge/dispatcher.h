#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command.h"
#include "platform/ipc.h"

namespace bridge {

// Finds the command a call names and runs its handler where its entry says: on the main
// thread inside the call, as a task on the pool, or on the pool in order with the calls that touch
// the same things. What the handler returns
// answers the call, or what it hands later to the Done it took (Call::later). Used on the main
// thread.
class Dispatcher {
 public:
  // The program's own commands, by name.
  void add_commands(std::vector<Command> commands);
  // A built-in service; replaces one of the same name.
  void add_service(Service service);

  bool has_service(std::string_view name) const { return services_.contains(name); }
  void remove_service(std::string_view name) {
    if (auto it = services_.find(name); it != services_.end()) services_.erase(it);
  }

  // Every name a page can call, as it calls it: "plugin:<service>|<command>" or the bare name.
  std::vector<std::string> command_names() const;

  // Each row as the access catalogue files it: its namespace ("core:<service>" or the name of
  // a service of its own; empty for the program's own commands), its name and admission.
  struct CatalogueRow {
    std::string ns;
    std::string command;
    Admission admission;
  };
  std::vector<CatalogueRow> catalogue_rows() const;

  // Answers "plugin {} not found" or "Command {} not found" when nothing has that name.
  void dispatch(const CommandName& name, std::unique_ptr<Call> call,
                platform::ResponderPtr responder) const;

 private:
  using Table = std::map<std::string, Command, std::less<>>;
  struct ServiceTable {
    bool core = true;
    Table commands;
  };
  Table program_;
  std::map<std::string, ServiceTable, std::less<>> services_;
};

}  // namespace bridge
