// Fuzzes the program's side of a page request: the message as WebKit hands it over (shapes,
// sizes, strings of any bytes), the wire reader, the invoke key, the access decision over the
// program's real tables from pages of every kind, the routing, and the taking of arguments
// by every command. Commands that only read run for real; those that would change files or
// open dialogs take their arguments exactly as they do and stop there.
#include <fuzzer/FuzzedDataProvider.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access/decision.h"
#include "bridge/access/tables.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "bridge/invoke_key.h"
#include "bridge/router.h"
#include "bridge/wire/wire.h"
#include "program/commands.h"
#include "services/app/app.h"
#include "services/dialog/dialog_options.h"
#include "services/path/path.h"

namespace {

using platform::GBytesPtr;
using platform::GObjectPtr;
using platform::Json;
using platform::Result;

// The dialog service's argument readers, without the dialogs.
bridge::Service dialog_arguments() {
  auto reads = [](auto read) {
    return [read](const bridge::Call& call) -> Result<bridge::Reply> {
      return Json(read(call.args).ok());
    };
  };
  using bridge::RunsOn;
  return {"dialog",
          {
              {"message", RunsOn::MainThread, reads([](const bridge::Args& args) {
                 return services::read_message_box(args, "Zentrova Plivet");
               })},
              {"open", RunsOn::MainThread, reads(services::read_open_options)},
              {"save", RunsOn::MainThread, reads(services::read_save_options)},
          }};
}

// Program commands that would write, associate or ask the user: their arguments, taken as
// their handlers take them.
Result<bridge::Reply> take_write(const bridge::Call& call) {
  return call.args.path("path").and_then([&](const std::string&) {
    return call.args.string_view("content").transform(
        [](std::string_view content) { return bridge::Reply(Json(content.size())); });
  });
}
Result<bridge::Reply> take_path(const bridge::Call& call) {
  return call.args.path("path").transform([](std::string path) { return Json(std::move(path)); });
}
Result<bridge::Reply> take_filename(const bridge::Call& call) {
  return call.args.string("filename").transform([](std::string filename) {
    return Json(std::move(filename));
  });
}
Result<bridge::Reply> take_nothing(const bridge::Call&) {
  return Json(nullptr);
}

// The program's rules, over the commands it runs.
std::shared_ptr<const bridge::AccessRules> program_rules() {
  return bridge::program_access_rules(program::assembled_commands(), {"plivet-test"},
                                      std::vector<std::string>{"https://app.example.com"});
}

struct Fixture {
  GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
  std::string key = bridge::make_invoke_key();
  std::shared_ptr<const bridge::AccessRules> rules = program_rules();
  bridge::Dispatcher dispatcher;
  std::vector<std::string> names;  // every command name the tables and the program know

  Fixture() {
    dispatcher.add_service(services::path_service("com.zentrova.plivet"));
    dispatcher.add_service(services::app_service(
        services::ProgramIdentity{"Zentrova Plivet", "0.1.0", "com.zentrova.plivet", "0.1.0"}));
    dispatcher.add_service(dialog_arguments());

    const std::map<std::string_view, bridge::Handler> stand_ins = {
        {"read_text_file", take_path},     {"write_text_file", take_write},
        {"open_from_arg", take_nothing},   {"associate_files", take_nothing},
        {"pick_directory", take_nothing},  {"pick_open_path", take_nothing},
        {"pick_save_path", take_filename},
    };
    std::vector<bridge::Command> table;
    for (bridge::Command command : program::command_table()) {
      names.emplace_back(command.name);
      if (auto it = stand_ins.find(command.name); it != stand_ins.end())
        command.handler = it->second;
      command.runs_on = bridge::RunsOn::MainThread;  // answered before the input is done
      table.push_back(std::move(command));
    }
    dispatcher.add_commands(std::move(table));
    for (const auto& [name, grants] : rules->tables.allowed) names.push_back(name);
    for (const auto& denied : rules->tables.denied) names.emplace_back(denied.first);
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

GObjectPtr<JSCValue> string_value(JSCContext* context, const std::string& text) {
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  return GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

GObjectPtr<JSCValue> array_value(JSCContext* context) {
  return GObjectPtr<JSCValue>::adopt(jsc_value_new_array(context, G_TYPE_NONE));
}

void push(JSCValue* array, guint index, const GObjectPtr<JSCValue>& item) {
  jsc_value_object_set_property_at_index(array, index, item.get());
}

// A value of any shape a page could post: strings, numbers, arrays (sparse ones claiming a
// huge length too), objects, nested to a few levels.
GObjectPtr<JSCValue> any_value(FuzzedDataProvider& in, JSCContext* context, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth > 3 ? 3 : 6)) {
    case 0:
      return string_value(context, in.ConsumeRandomLengthString(4096));
    case 1:
      return GObjectPtr<JSCValue>::adopt(
          jsc_value_new_number(context, in.ConsumeFloatingPoint<double>()));
    case 2:
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
    case 3:
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_undefined(context));
    case 4: {
      auto array = array_value(context);
      int count = in.ConsumeIntegralInRange<int>(0, 8);
      for (int i = 0; i < count; ++i)
        push(array.get(), static_cast<guint>(i), any_value(in, context, depth + 1));
      if (in.ConsumeBool()) {
        auto length = GObjectPtr<JSCValue>::adopt(
            jsc_value_new_number(context, in.ConsumeIntegralInRange<std::uint32_t>(0, 1u << 30)));
        jsc_value_object_set_property(array.get(), "length", length.get());
      }
      return array;
    }
    case 5: {
      auto object = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
      int count = in.ConsumeIntegralInRange<int>(0, 6);
      for (int i = 0; i < count; ++i) {
        // WebKit hands over property names as text; JavaScriptCore's C interface takes UTF-8.
        platform::GCharPtr name(g_utf8_make_valid(in.ConsumeRandomLengthString(16).c_str(), -1));
        auto item = any_value(in, context, depth + 1);
        jsc_value_object_set_property(object.get(), name.get(), item.get());
      }
      return object;
    }
    default: {
      // [key, value, ...] pairs of the wire's object of strings.
      auto pairs = array_value(context);
      int count = in.ConsumeIntegralInRange<int>(0, 6) * 2;
      for (int i = 0; i < count; ++i)
        push(pairs.get(), static_cast<guint>(i),
             string_value(context, in.ConsumeRandomLengthString(256)));
      return pairs;
    }
  }
}

const char* const kContentTypes[] = {"application/x-plivet-strings", "application/octet-stream",
                                     "application/json", "text/plain"};
const char* const kPages[] = {
    "plivet://localhost/index.html",
    "plivet-test://localhost/page.html",
    "https://app.example.com/plivet.php",
    "https://app.example.com.evil.net/",
    "https://evil.example.net/",
    "about:blank",
    "",
    "https://app.example.com/?q=%zz",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  JSCContext* context = f.context.get();
  FuzzedDataProvider in(data, size);

  std::string head;
  if (in.ConsumeBool()) {
    head = in.ConsumeRandomLengthString(256);
  } else {
    std::string cmd = in.ConsumeBool()
                          ? f.names[in.ConsumeIntegralInRange<std::size_t>(0, f.names.size() - 1)]
                          : in.ConsumeRandomLengthString(64);
    if (in.ConsumeBool()) cmd += in.ConsumeRandomLengthString(8);
    head = (in.ConsumeIntegralInRange<int>(0, 7) > 0 ? f.key : in.ConsumeRandomLengthString(70)) +
           " " + std::to_string(in.ConsumeIntegral<std::uint32_t>()) + " " +
           std::to_string(in.ConsumeIntegral<std::uint32_t>()) + " " +
           in.PickValueInArray(kContentTypes) + " " + cmd;
  }
  GObjectPtr<JSCValue> message;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      message = string_value(context, head);
      break;
    case 1:
      message = any_value(in, context, 0);
      break;
    default: {
      message = array_value(context);
      push(message.get(), 0, string_value(context, head));
      push(message.get(), 1, any_value(in, context, 0));
      if (in.ConsumeBool()) push(message.get(), 2, any_value(in, context, 0));
    }
  }
  std::string page_url = in.PickValueInArray(kPages);
  std::string label = in.ConsumeBool() ? "main" : in.ConsumeRandomLengthString(8);

  bridge::wire::RequestReader reader(message.get());
  if (!reader.head() || !bridge::keys_equal(reader.head()->key, f.key)) return 0;

  int answers = 0;
  auto responder = std::make_shared<platform::Responder>([&answers](platform::Answer answer) {
    ++answers;
    // The answer must be one the page can be given.
    auto reply = bridge::wire::write_reply(fixture().context.get(), answer);
    if (!reply) __builtin_trap();
  });
  bridge::Verdict verdict;
  bridge::Routes routes{[&](const bridge::CommandName& name) {
                          bridge::Origin origin = bridge::classify_origin(
                              page_url, bridge::kAppScheme, f.rules->local_schemes);
                          verdict = bridge::decide(f.rules->tables, name, label, origin);
                          return &verdict;
                        },
                        &f.dispatcher};
  bridge::route_call(reader, bridge::Caller{nullptr, label, page_url}, responder, routes);
  responder.reset();
  // Every admitted or refused call is answered, once, before the router returns.
  if (answers != 1) __builtin_trap();
  return 0;
}
