#include "services/dialog/dialog_options.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <functional>

#include "platform/gobject_ptr.h"

namespace services {

using bridge::Args;
using bridge::invalid_type;
using platform::Buttons;
using platform::ButtonSet;
using platform::ChooserAction;
using platform::FileChooserRequest;
using platform::FileFilter;
using platform::Json;
using platform::MessageBox;
using platform::MessageKind;
using platform::Result;

namespace {

constexpr std::string_view kNulText = "text contains a NUL character";

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names are joined by "or", three or more by commas alone.
    if (i > 0) text += names.size() == 2 ? " or " : ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return text;
}

std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
  // The words "one of" come before lists of three or more. With the two names copy and scoped, the
  // text ends in "expected" and the two quoted names joined by "or".
  std::string expected = names.size() > 2 ? "one of " + quoted_list(names) : quoted_list(names);
  return "unknown variant `" + std::string(found) + "`, expected " + expected;
}

// Reads one text that is handed to GTK, which cannot carry a NUL character.
Result<std::string> text_of(const Json& value) {
  if (!value.is_string()) return platform::error(invalid_type(value, "a string"));
  auto text = value.get<std::string>();
  if (has_nul(text)) return platform::error(std::string(kNulText));
  return text;
}

Result<bool> bool_of(const Json& value) {
  if (!value.is_boolean()) return platform::error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string> variant_of(const Json& value, const std::vector<std::string_view>& names) {
  if (!value.is_string()) return platform::error(invalid_type(value, "string or map"));
  auto found = value.get<std::string>();
  for (auto name : names) {
    // The match is exact, so "Copy" does not pass for "copy".
    if (found == name) return found;
  }
  return platform::error(unknown_variant(found, names));
}

// Reads one filter, which must have both a name and a list of extensions. Other keys are ignored.
Result<FileFilter> filter_of(const Json& value) {
  if (!value.is_object()) return platform::error(invalid_type(value, "struct DialogFilter"));
  FileFilter filter;
  // Members in the order the object holds them, then the missing ones.
  for (const auto& [key, member] : value.items()) {
    if (key == "extensions") {
      if (!member.is_array()) return platform::error(invalid_type(member, "a sequence"));
      for (const auto& extension : member) {
        auto text = text_of(extension);
        if (!text) return text.failure();
        filter.extensions.push_back(std::move(text).value());
      }
    } else if (key == "name") {
      auto text = text_of(member);
      if (!text) return text.failure();
      filter.name = std::move(text).value();
    }
  }
  // Missing members are looked for after the loop, so a wrong type is reported first:
  // {"extensions": 3} fails because of the 3, not because the name is absent.
  if (!value.contains("name")) return platform::error("missing field `name`");
  if (!value.contains("extensions")) return platform::error("missing field `extensions`");
  return filter;
}

Result<std::vector<FileFilter>> filters_of(const Json& value) {
  if (!value.is_array()) return platform::error(invalid_type(value, "a sequence"));
  std::vector<FileFilter> filters;
  for (const auto& item : value) {
    auto filter = filter_of(item);
    // One bad filter fails the whole list.
    if (!filter) return filter.failure();
    filters.push_back(std::move(filter).value());
  }
  return filters;
}

// What the options object of "open" or "save" says, before it becomes a chooser.
struct ChooserOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

using MemberReader = std::function<Result<platform::Unit>(const Json&, ChooserOptions&)>;

// The key is a view, so its text must live as long as the table; the entries below use string
// literals.
struct OptionMember {
  std::string_view key;
  MemberReader read;
};

// Joins a parser and a store step into one MemberReader. The store step runs only after the parser
// has accepted the value, so a refused member leaves the options as they were.
template <class T, class Store>
MemberReader reader(Result<T> (*parse)(const Json&), Store store) {
  return [parse, store](const Json& value, ChooserOptions& options) -> Result<platform::Unit> {
    auto parsed = parse(value);
    if (!parsed) return parsed.failure();
    store(options, std::move(parsed).value());
    return platform::Unit{};
  };
}

// Makes a reader that requires one of the given names and then drops it. The choice has no effect
// on the chooser, but an unknown name still fails the call.
MemberReader checked_only(std::vector<std::string_view> names) {
  return [names](const Json& value, ChooserOptions&) -> Result<platform::Unit> {
    auto parsed = variant_of(value, names);
    if (!parsed) return parsed.failure();
    return platform::Unit{};
  };
}

// Makes a reader that checks for a boolean and stores nothing: "recursive": true passes without
// effect, while "recursive": "yes" is an error.
MemberReader accepted_bool() {
  return reader<bool>(&bool_of, [](ChooserOptions&, bool) {});
}

const std::vector<OptionMember>& open_members() {
  // Built on the first call and shared by later ones. Lookup goes by key, so the order of the
  // entries does not matter.
  static const std::vector<OptionMember> table = {
      {"title", reader<std::string>(&text_of, [](auto& o, auto v) { o.title = std::move(v); })},
      {"filters", reader<std::vector<FileFilter>>(
                      &filters_of, [](auto& o, auto v) { o.filters = std::move(v); })},
      {"multiple", reader<bool>(&bool_of, [](auto& o, bool v) { o.multiple = v; })},
      {"directory", reader<bool>(&bool_of, [](auto& o, bool v) { o.directory = v; })},
      {"defaultPath",
       reader<std::string>(&text_of, [](auto& o, auto v) { o.default_path = std::move(v); })},
      {"recursive", accepted_bool()},
      {"canCreateDirectories", accepted_bool()},
      {"pickerMode", checked_only({"document", "media", "image", "video"})},
      {"fileAccessMode", checked_only({"copy", "scoped"})},
  };
  return table;
}

// Takes four entries from the open table, so both commands check these members with the same
// readers. The others are unknown to a save, and read_options() skips them: "multiple": "x" is an
// error for open and ignored for save.
const std::vector<OptionMember>& save_members() {
  static const std::vector<OptionMember> table = [] {
    std::vector<OptionMember> members;
    for (const auto& member : open_members()) {
      if (member.key == "title" || member.key == "filters" || member.key == "defaultPath" ||
          member.key == "canCreateDirectories") {
        members.push_back(member);
      }
    }
    return members;
  }();
  return table;
}

Result<ChooserOptions> read_options(const Args& args, const std::vector<OptionMember>& members,
                                    std::string_view struct_name) {
  auto options = args.required("options");
  if (!options) return options.failure();
  const Json& object = *options.value();
  if (!object.is_object()) return args.fail("options", invalid_type(object, struct_name));
  ChooserOptions read;
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;  // every member is optional, and null stands for absent
    // A key that matches no member is ignored, not refused.
    for (const auto& member : members) {
      if (member.key != key) continue;
      auto done = member.read(value, read);
      if (!done) return args.fail("options", done.error());
    }
  }
  return read;
}

void apply_start_place(const std::optional<std::string>& default_path,
                       FileChooserRequest& request) {
  // Without a default path the request keeps its own folder and name.
  if (!default_path) return;
  auto place = start_place(*default_path);
  request.start_folder = std::move(place.folder);
  request.proposed_name = std::move(place.name);
}

// Accepts a plain string for a set without labels, or an object with a single key:
// {"OkCancelCustom": ["Save", "Drop"]} gives that set with two labels in this order. A set without
// labels may also come as an object holding null, such as {"YesNo": null}.
Result<Buttons> buttons_of(const Json& value) {
  static const std::vector<std::string_view> names = {
      "Ok", "OkCancel", "YesNo", "YesNoCancel", "OkCustom", "OkCancelCustom", "YesNoCancelCustom"};
  struct Variant {
    ButtonSet set;
    std::size_t labels;  // 0: a unit variant
  };
  // Must keep the order of names: find() takes the index it found there and reads this list with
  // it, so a new set goes into both lists at the same position.
  static const std::vector<Variant> variants = {
      {ButtonSet::Ok, 0},
      {ButtonSet::OkCancel, 0},
      {ButtonSet::YesNo, 0},
      {ButtonSet::YesNoCancel, 0},
      {ButtonSet::OkCustom, 1},
      {ButtonSet::OkCancelCustom, 2},
      {ButtonSet::YesNoCancelCustom, 3},
  };
  auto find = [&](const std::string& name) -> const Variant* {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return &variants[i];
    }
    return nullptr;
  };

  if (value.is_string()) {
    auto name = value.get<std::string>();
    const Variant* variant = find(name);
    if (!variant) return platform::error(unknown_variant(name, names));
    // A set that needs labels cannot be given by its name alone. The error text differs because
    // one label is given as bare text and several as an array.
    if (variant->labels == 1) {
      return platform::error("invalid type: unit variant, expected newtype variant");
    }
    if (variant->labels > 1) {
      return platform::error("invalid type: unit variant, expected tuple variant");
    }
    return Buttons{variant->set, {}};
  }
  if (!value.is_object()) return platform::error(invalid_type(value, "string or map"));
  // An empty object names no set and two keys would name two, so both are refused.
  if (value.size() != 1) {
    return platform::error("invalid value: map, expected map with a single key");
  }
  auto entry = value.begin();
  const std::string& name = entry.key();
  const Json& content = entry.value();
  const Variant* variant = find(name);
  if (!variant) return platform::error(unknown_variant(name, names));
  Buttons buttons{variant->set, {}};
  if (variant->labels == 0) {
    if (!content.is_null()) return platform::error(invalid_type(content, "unit variant"));
    return buttons;
  }
  if (variant->labels == 1) {
    // A single label is bare text, not an array of one: {"OkCustom": "Fine"}.
    auto label = text_of(content);
    if (!label) return label.failure();
    buttons.labels.push_back(std::move(label).value());
    return buttons;
  }
  std::string expected =
      "tuple variant " + name + " with " + std::to_string(variant->labels) + " elements";
  if (!content.is_array()) return platform::error(invalid_type(content, expected));
  // Example: YesNoCancelCustom with ["a", "b"] fails with "invalid length 2, expected tuple
  // variant YesNoCancelCustom with 3 elements".
  if (content.size() < variant->labels) {
    return platform::error("invalid length " + std::to_string(content.size()) + ", expected " +
                           expected);
  }
  if (content.size() > variant->labels) {
    return platform::error("invalid length " + std::to_string(content.size()) +
                           ", expected fewer elements in array");
  }
  for (const auto& item : content) {
    auto label = text_of(item);
    if (!label) return label.failure();
    buttons.labels.push_back(std::move(label).value());
  }
  return buttons;
}

// Folds ASCII letters to lower case, so "ERROR" counts as error. Text that is neither error nor
// warning, a misspelling included, gives Info and does not fail the call.
MessageKind kind_of(const std::string& text) {
  platform::GCharPtr lower(g_ascii_strdown(text.data(), static_cast<gssize>(text.size())));
  std::string_view kind(lower.get());
  if (kind == "error") return MessageKind::Error;
  if (kind == "warning") return MessageKind::Warning;
  return MessageKind::Info;
}

}  // namespace

Result<MessageBox> read_message_box(const Args& args, std::string_view default_title) {
  MessageBox box;
  auto title = args.optional_string("title");
  if (!title) return title.failure();
  // The default stands in only when no title was read; an empty title that was given is kept. The
  // NUL check comes after this choice and so covers the default too.
  box.title = title.value().value_or(std::string(default_title));
  if (has_nul(box.title)) return args.fail("title", kNulText);

  auto message = args.string("message");
  if (!message) return message.failure();
  if (has_nul(message.value())) return args.fail("message", kNulText);
  box.message = std::move(message).value();

  auto kind = args.optional_string("kind");
  if (!kind) return kind.failure();
  if (kind.value()) box.kind = kind_of(*kind.value());

  auto buttons = args.optional("buttons");
  if (!buttons) return buttons.failure();
  // Absent and null buttons both leave the set a new MessageBox starts with.
  if (buttons.value() && !buttons.value()->is_null()) {
    auto set = buttons_of(*buttons.value());
    if (!set) return args.fail("buttons", set.error());
    box.buttons = std::move(set).value();
  }
  return box;
}

Result<FileChooserRequest> read_open_options(const Args& args) {
  auto options = read_options(args, open_members(), "struct OpenDialogOptions");
  if (!options) return options.failure();
  FileChooserRequest request;
  // The directory option decides the action alone; the filters and the multiple flag are copied in
  // both cases.
  request.action = options.value().directory ? ChooserAction::SelectFolder : ChooserAction::Open;
  request.title = options.value().title;
  request.filters = options.value().filters;
  request.multiple = options.value().multiple;
  apply_start_place(options.value().default_path, request);
  return request;
}

// The save table has no "multiple" or "directory" entry, so nothing is copied from those two and
// the action is fixed.
Result<FileChooserRequest> read_save_options(const Args& args) {
  auto options = read_options(args, save_members(), "struct SaveDialogOptions");
  if (!options) return options.failure();
  FileChooserRequest request;
  request.action = ChooserAction::Save;
  request.title = options.value().title;
  request.filters = options.value().filters;
  apply_start_place(options.value().default_path, request);
  return request;
}

// Tidies a path as text, without asking the disk: "/a//./b/" becomes "/a/b", "./x" becomes "x",
// "." becomes empty and "/" stays. Parts named ".." are kept, since removing one with the part
// before it could lead elsewhere when that part is a symbolic link.
std::string drop_dot_parts(std::string_view path) {
  std::string normal = !path.empty() && path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  // The last part ends at path.size(), which sets start one past it and ends the loop. After a
  // trailing slash start equals the size, where substr() still gives a valid empty part.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!normal.empty() && normal.back() != '/') normal += '/';
      normal += part;
    }
    start = end + 1;
  }
  return normal;
}

// Splits a default path into the folder to open and the name to propose. An existing folder /tmp
// gives that folder and no name. /home/u/new.csv gives folder /home/u and name new.csv, whether
// the file exists or not. A bare new.csv that is no folder gives only the name.
StartPlace start_place(std::string_view default_path) {
  std::string path = drop_dot_parts(default_path);
  StartPlace place;
  if (path.empty()) return place;
  GStatBuf info;
  // Whatever exists and is not a regular file is used as the folder, with symbolic links followed.
  // A failed g_stat(), as for a file not yet made, goes on to the split below.
  if (g_stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    place.folder = path;
    return place;
  }
  std::size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Neither an empty last part nor ".." can be proposed as a file name, so the place stays empty.
  if (last.empty() || last == "..") return place;
  // For "/new.csv" the text before the slash is empty, so the root has to be written out. A path
  // without a slash has no parent and sets no folder.
  std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  if (!parent.empty()) place.folder = parent;
  // The name is made valid UTF-8 because it is shown as text, while the folder keeps its bytes as
  // they are so that it still names the same place on disk.
  platform::GCharPtr name(g_utf8_make_valid(last.data(), static_cast<gssize>(last.size())));
  place.name = std::string(name.get());
  return place;
}

}  // namespace services
