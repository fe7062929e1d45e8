#include "desktop/file_association.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gi18n.h>

#include "files/safe_save.h"
#include "files/sys_error.h"
#include "platform/fd.h"
#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"

namespace desktop {

namespace {

using platform::Result;

struct Association {
  const char* ending;
  const char* mime_type;
};

// The endings the program opens, with the types the shared MIME database gives such files.
constexpr std::array<Association, 2> kAssociations{{
    {"md", "text/markdown"},
    {"txt", "text/plain"},
}};

// What the menus and launchers show of the program besides its name, in English; an install
// merges each catalogue's translations into its copy of the entry (msgfmt --desktop).
struct EntryText {
  const char* key;
  const char* value;
};
constexpr EntryText kEntryTexts[] = {
    {"GenericName", N_("Table Editor")},
    {"Comment", N_("Edit Markdown and text tables in the hosted Zentrova Plivet editor")},
    // TRANSLATORS: search words for the application menu, each ended by a semicolon.
    {"Keywords", N_("table;spreadsheet;Markdown;CSV;editor;")},
};

// An empty base gives the relative part alone, and a base that ends in a slash gets no second one.
std::string join_path(const std::string& base, std::string_view relative) {
  if (base.empty()) return std::string(relative);
  if (base.back() == '/') return base + std::string(relative);
  return base + "/" + std::string(relative);
}

// The characters that force an Exec argument into double quotes.
bool is_reserved_in_exec(char c) {
  return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// Example: /opt/my app$/p% becomes "/opt/my app\$/p%%". The blank and the dollar sign force the
// quotes, and the dollar sign needs a backslash inside them as well.
std::string quote_exec_argument(const std::string& argument) {
  bool needs_quotes = false;
  for (char c : argument) needs_quotes = needs_quotes || is_reserved_in_exec(c);
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : argument) {
    // A percent sign starts a field code such as %f in an Exec value, quoted or not, so a literal
    // one is doubled.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

// String values in a desktop entry file have escapes of their own, applied on top of the Exec
// quoting: a backslash of the quoted argument is stored as two.
std::string escape_entry_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `path` and its missing parents. Unlike g_mkdir_with_parents, a non-folder in the way
// reports the error of mkdir itself (EEXIST), which is what the user is told.
int create_folders(const std::string& path) {
  if (path.empty()) return 0;
  // Tries the folder itself first, so the usual case of an existing parent costs one call. ENOENT
  // is the failure that sends it up to the parents; after any other, a folder already at `path`
  // counts as success.
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int failure = errno;
  if (failure != ENOENT) return is_directory(path) ? 0 : failure;
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  auto slash = parent.rfind('/');
  if (slash == std::string::npos) return failure;
  // Cuts the last component: "/a/b/" has lost its trailing slash and becomes "/a". For "/a"
  // nothing is left, which means the root, and there is no parent to create.
  parent.resize(slash);
  if (!parent.empty()) {
    if (int parent_failure = create_folders(parent)) return parent_failure;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  failure = errno;
  // Another process may have made the folder since the first attempt, so an existing folder is
  // success here too.
  return is_directory(path) ? 0 : failure;
}

// Reads the whole file; an absent file reads as empty text. Answers an errno on failure.
Result<std::string> read_text(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A user without the file yet is the normal first run, not a failure. Every other error must
    // reach the caller, which would otherwise take the list for empty and overwrite it.
    if (errno == ENOENT) return std::string();
    return platform::error(files::sys_error_description(errno));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      // A signal interrupted the read before any data came; the same read is tried again.
      if (errno == EINTR) continue;
      return platform::error(files::sys_error_description(errno));
    }
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  fd.reset();
  // Text that is not UTF-8 is an error rather than something to repair, so write_association stops
  // before it saves the list.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return platform::error(files::kInvalidUtf8);
  }
  return text;
}

// Whether the tool exists or succeeds does not matter: the association is already written,
// and the main loop must not wait for it.
void refresh_desktop_database(const std::string& applications) {
  // A named string, because argv needs pointers to writable characters that stay valid until the
  // spawn call returns.
  std::string program = "update-desktop-database";
  std::array<gchar*, 3> argv{program.data(), const_cast<gchar*>(applications.c_str()), nullptr};
  platform::ErrorSlot ignored;
  platform::GStrvPtr environment = platform::desktop_environment();
  // Returns without waiting for the tool. As the flags do not ask to keep the child for the
  // caller, GLib reaps it and no zombie is left.
  g_spawn_async(nullptr, argv.data(), environment.get(),
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                nullptr, nullptr, nullptr, ignored.out());
}

// Set, not empty and valid UTF-8. For HOME a failure here is an error; for the two XDG variables
// it means the default below HOME.
bool usable(const std::optional<std::string>& value) {
  return value && !value->empty() &&
         g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr);
}

}  // namespace

// Separators go between the types, giving "text/markdown;text/plain". desktop_entry_text adds the
// closing semicolon itself.
std::string mime_list() {
  std::string list;
  for (const auto& association : kAssociations) {
    if (!list.empty()) list += ';';
    list += association.mime_type;
  }
  return list;
}

std::string exec_value_for(const std::string& program_path) {
  // The order matters. %f is added after quoting, which would double its percent sign, and the
  // file's own escapes come last: for the path /a b$ the argument "/a b\$" is stored as "/a b\\$"
  // and followed by %f.
  return escape_entry_value(quote_exec_argument(program_path) + " %f");
}

// The entry is the installed one: the menu texts, the launch feedback, the window's class so
// that docks match the running window to it, the menu category Office, which Spreadsheet
// belongs under (a second main category would put it in two menus), and TryExec, so that the
// desktop ignores a copy the user keeps once the program is gone.
std::string desktop_entry_text(const std::string& program_path) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Zentrova Plivet\n";
  for (const EntryText& entry : kEntryTexts)
    text += std::string(entry.key) + "=" + entry.value + "\n";
  return text + "Exec=" + exec_value_for(program_path) +
         "\nTryExec=" + escape_entry_value(program_path) + "\nMimeType=" + mime_list() +
         ";\nTerminal=false\nCategories=Office;Spreadsheet;\nIcon=zentrova-plivet\n"
         "StartupNotify=true\nStartupWMClass=" +
         kProgramName + "\n";
}

std::optional<std::string> installed_entry_text(const std::string& program_path) {
  const std::string exec_line = "\nExec=" + exec_value_for(program_path) + "\n";
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder) {
    auto text = read_text(join_path(join_path(*folder, "applications"), kDesktopEntryName));
    if (text.ok() && text.value().find(exec_line) != std::string::npos) return text.value();
  }
  return std::nullopt;
}

std::string association_text(const std::string& existing) {
  // A list that already names the entry comes back unchanged, so repeated runs do not pile up
  // blocks.
  if (existing.find(kDesktopEntryName) != std::string::npos) return existing;
  // Existing text is kept as it is and the block goes behind it. The newline in front ends a last
  // line that has none of its own; without it the group header would run into that line.
  std::string text = existing + "\n[Default Applications]\n";
  for (const auto& association : kAssociations) {
    text += std::string(association.mime_type) + "=" + kDesktopEntryName + "\n";
  }
  return text;
}

std::string current_program_path() {
  platform::ErrorSlot failure;
  platform::GCharPtr target(g_file_read_link("/proc/self/exe", failure.out()));
  // Falls back to the program's name when the link cannot be read or does not hold an absolute
  // path.
  if (!target || target.get()[0] != '/') return kProgramName;
  return target.get();
}

// Takes the variables as arguments instead of reading them, so the result depends on nothing but
// its input. With HOME=/home/u and the other two unset, the folders are /home/u/.config and
// /home/u/.local/share.
Result<UserDirs> user_dirs(const std::optional<std::string>& home,
                           const std::optional<std::string>& config_home,
                           const std::optional<std::string>& data_home) {
  // An empty HOME would put the files under the working folder, where no desktop looks.
  if (!usable(home)) return platform::error("HOME introuvable");
  UserDirs dirs;
  dirs.config = usable(config_home) ? *config_home : join_path(*home, ".config");
  dirs.data = usable(data_home) ? *data_home : join_path(*home, ".local/share");
  return dirs;
}

Result<std::string> write_association(const std::string& program_path, const UserDirs& dirs) {
  // The user's copy hides the installed entry: it is that entry, translations and all.
  std::string entry_text =
      installed_entry_text(program_path).value_or(desktop_entry_text(program_path));
  std::string applications = join_path(dirs.data, "applications");
  if (int failure = create_folders(applications)) {
    return platform::error("mkdir: " + files::sys_error_description(failure));
  }
  std::string entry_path = join_path(applications, kDesktopEntryName);
  if (auto saved = files::save_file(entry_path, entry_text); !saved.ok()) {
    return platform::error("écriture .desktop : " + saved.error());
  }

  std::string list_path = join_path(dirs.config, "mimeapps.list");
  // The list holds every default application of the user: if it cannot be read whole, it must
  // not be replaced by our block alone.
  auto existing = read_text(list_path);
  if (!existing.ok()) return platform::error("lecture mimeapps : " + existing.error());
  std::string list_text = association_text(existing.value());
  if (int failure = create_folders(dirs.config)) {
    return platform::error("mkdir: " + files::sys_error_description(failure));
  }
  if (auto saved = files::save_file(list_path, list_text); !saved.ok()) {
    return platform::error("écriture mimeapps : " + saved.error());
  }

  refresh_desktop_database(applications);
  return entry_path;
}

// Having written the files does not prove that the desktop follows them, so each type is looked up
// again. The first one that leads elsewhere ends the check, and the message names the application
// found, or says there is none.
Result<void> check_defaults(const DefaultLookup& lookup) {
  for (const auto& association : kAssociations) {
    std::optional<std::string> id = lookup(association.mime_type);
    // An empty optional never equals the name, so a type without a default also goes on to the
    // error.
    if (id == kDesktopEntryName) continue;
    std::string what = id ? "le bureau l'ouvre toujours avec " + *id
                          : std::string("le bureau ne l'ouvre avec aucune application");
    return platform::error("association sans effet pour " + std::string(association.mime_type) +
                           " : " + what);
  }
  return {};
}

std::optional<std::string> gio_default_for(const std::string& mime_type) {
  // FALSE also admits applications that do not declare support for URIs. The lookup returns a
  // reference of our own, hence adopt.
  auto info = platform::GObjectPtr<GAppInfo>::adopt(
      g_app_info_get_default_for_type(mime_type.c_str(), FALSE));
  // GIO allows an application without an id; it is treated like no default at all. The id belongs
  // to `info`, so it is copied before that is released.
  if (!info || !g_app_info_get_id(info.get())) return std::nullopt;
  return std::string(g_app_info_get_id(info.get()));
}

Result<std::string> associate_files() {
  auto value = [](const char* name) -> std::optional<std::string> {
    const char* text = std::getenv(name);
    // getenv gives null for an unset variable, which must not reach the std::string constructor.
    return text ? std::optional<std::string>(text) : std::nullopt;
  };
  auto dirs = user_dirs(value("HOME"), value("XDG_CONFIG_HOME"), value("XDG_DATA_HOME"));
  if (!dirs) return dirs.failure();
  auto entry_path = write_association(current_program_path(), dirs.value());
  if (!entry_path) return entry_path.failure();
  // A failure here comes after both files were saved: the user is told that the association has no
  // effect, and nothing is undone.
  if (auto checked = check_defaults(gio_default_for); !checked) return checked.failure();
  return "Associations créées : " + entry_path.value() + " (relancez le gestionnaire de fichiers)";
}

}  // namespace desktop
