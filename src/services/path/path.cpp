/*
 * Answers the page's questions about paths, mostly by working on the text. The handlers read and
 * check their arguments, use GLib to join or split, and those that join finish with
 * normalize_path, so their answers come out in one form. Standard folders are chosen by number,
 * turned into valid UTF-8 and optionally extended by a path. Failures travel back as results, and
 * the service keeps no state beyond the program's identifier.
 */
#include "services/path/path.h"

#include <glib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gobject_ptr.h"
#include "services/support/service.h"

namespace services {

using bridge::Args;
using bridge::invalid_type;

// Keeps the segments as a stack that ".." pops: "/a/./b//../c" pushes a and b, drops b, pushes c
// and gives "/a/c". A trailing separator is lost. Symbolic links are not followed, so "link/.."
// cancels out wherever the link points.
std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // `start` equals the size when the path is empty or ends in a separator; that pass finds an
  // empty segment and skips it. After the last segment `start` is one past the size, which ends
  // the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." on the stack means a relative path has already climbed above its start, so the next
      // one must be kept too: "a/../../b" gives "../b", and "../../a" stays as it is.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string joined = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += '/';
    joined += segments[i];
  }
  // An absolute path already holds its "/", so only a relative one can end up empty, as "a/.."
  // does.
  return joined.empty() ? "." : joined;
}

namespace {

// Folders come from the environment and the file system in their own encoding, but the page
// receives text.
std::string as_text(const char* path) {
  if (g_utf8_validate(path, -1, nullptr)) return path;
  // Bytes that are not UTF-8 are replaced, so such a text is fit to show but no longer spells the
  // folder's name on disk.
  platform::GCharPtr valid(g_utf8_make_valid(path, -1));
  return valid.get();
}

// Joins with a single separator between parts and skips empty ones. An absolute part does not
// start afresh: "/a" and "/b" give "/a/b". The array holds pointers into `parts` and needs the
// closing null that marks its end for GLib.
std::string build(const std::vector<std::string>& parts) {
  std::vector<const gchar*> elements;
  for (const auto& part : parts) elements.push_back(part.c_str());
  elements.push_back(nullptr);
  platform::GCharPtr built(g_build_filenamev(const_cast<gchar**>(elements.data())));
  return built.get();
}

// Every item is checked before a path is used. An empty list is accepted: join then answers "."
// and resolve the working folder.
Result<std::vector<std::string>> read_paths(const Args& args) {
  auto member = args.required("paths");
  if (!member) return member.failure();
  const Json& list = *member.value();
  if (!list.is_array()) return args.fail("paths", invalid_type(list, "a sequence"));
  std::vector<std::string> paths;
  for (const auto& item : list) {
    if (!item.is_string()) return args.fail("paths", invalid_type(item, "a string"));
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// The last component of `path`, ignoring trailing separators; none for "" and "/".
Result<std::string> file_name(std::string_view path) {
  // GLib would answer "." for an empty path and "/" for separators alone, which would pass for
  // real names, so both are refused first.
  if (path.find_first_not_of('/') == std::string_view::npos) {
    return platform::error("path has no file name");
  }
  platform::GCharPtr name(g_path_get_basename(std::string(path).c_str()));
  return std::string(name.get());
}

Result<Json> join(const Call& call) {
  const Args& args = call.args;
  auto paths = read_paths(args);
  if (!paths) return paths.failure();
  return Json(normalize_path(build(paths.value())));
}

Result<Json> resolve(const Call& call) {
  const Args& args = call.args;
  auto paths = read_paths(args);
  if (!paths) return paths.failure();
  platform::GCharPtr cwd(g_get_current_dir());
  std::string resolved = as_text(cwd.get());
  for (const auto& path : paths.value()) {
    // An absolute path discards all that came before it. With the working folder "/w", the list
    // "a", "/b", "c" goes through "/w/a" and "/b" to "/b/c", where join would give "a/b/c".
    resolved = g_path_is_absolute(path.c_str()) ? path : build({resolved, path});
  }
  return Json(normalize_path(resolved));
}

Result<Json> normalize(const Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  return Json(normalize_path(path.value()));
}

Result<Json> dirname(const Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  std::string text = path.value();
  // "/a/b/" has the parent "/a", as "/a/b" has.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // A name without a separator has the parent ".", and "/" is its own parent. The answer is not
  // normalised, so inner ".." segments remain.
  platform::GCharPtr parent(g_path_get_dirname(text.c_str()));
  return Json(parent.get());
}

Result<Json> basename(const Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  auto ext = args.optional_string("ext");
  if (!ext) return ext.failure();
  auto name = file_name(path.value());
  if (!name) return name.failure();
  std::string result = std::move(name).value();
  if (ext.value() && !ext.value()->empty()) {
    // Takes the extension with or without its dot, so an answer of extname can be passed.
    std::string suffix = ext.value()->front() == '.' ? *ext.value() : "." + *ext.value();
    // The name must be longer than the suffix, so something is always left: "a.txt" with "txt"
    // becomes "a", but ".txt" stays ".txt".
    if (result.size() > suffix.size() &&
        result.compare(result.size() - suffix.size(), suffix.size(), suffix) == 0) {
      result.resize(result.size() - suffix.size());
    }
  }
  return Json(std::move(result));
}

Result<Json> extname(const Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  auto name = file_name(path.value());
  if (!name) return name.failure();
  const std::string& text = name.value();
  // A leading dot marks a hidden file, not an extension.
  std::size_t dot = text.rfind('.');
  // Only the part after the last dot counts: "a.tar.gz" gives "gz". Names such as ".profile" and
  // "a." have no extension and are errors.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    return platform::error("path has no extension");
  }
  return Json(text.substr(dot + 1));
}

Result<Json> is_absolute(const Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  return Json(g_path_is_absolute(path.value().c_str()) != FALSE);
}

std::optional<std::string> special(GUserDirectory directory) {
  // GLib owns this string, so it is copied and not freed. Null means the folder is not set up,
  // which resolve_directory reports as an unknown path.
  const char* path = g_get_user_special_dir(directory);
  if (!path) return std::nullopt;
  return as_text(path);
}

std::string under(const char* base, std::initializer_list<std::string> rest) {
  std::vector<std::string> parts{as_text(base)};
  parts.insert(parts.end(), rest);
  return build(parts);
}

std::optional<std::string> executable_folder() {
  // The link leads to the running program's own file; if it cannot be read there is no answer.
  platform::GCharPtr target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return std::nullopt;
  platform::GCharPtr folder(g_path_get_dirname(target.get()));
  return as_text(folder.get());
}

std::optional<std::string> user_binaries() {
  const char* bin = g_getenv("XDG_BIN_HOME");
  // A relative XDG_BIN_HOME is treated as if it were unset, and ".local/bin" under the home folder
  // is used.
  if (bin && g_path_is_absolute(bin)) return as_text(bin);
  return under(g_get_home_dir(), {".local", "bin"});
}

// The page's numbering of the standard folders.
std::optional<std::string> base_directory(std::int64_t number, const std::string& id) {
  // These numbers are a contract with the page, so a case must keep its number. Two pairs share a
  // folder: 4 with 5, and 14 with 15.
  switch (number) {
    case 1:
      return special(G_USER_DIRECTORY_MUSIC);
    case 2:
      return as_text(g_get_user_cache_dir());
    case 3:
      return as_text(g_get_user_config_dir());
    case 4:
    case 5:
      return as_text(g_get_user_data_dir());
    case 6:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case 7:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case 8:
      return special(G_USER_DIRECTORY_PICTURES);
    case 9:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10:
      return special(G_USER_DIRECTORY_VIDEOS);
    case 11:
      return executable_folder();
    case 12:
      return as_text(g_get_tmp_dir());
    case 13:
      return under(g_get_user_config_dir(), {id});
    case 14:
    case 15:
      return under(g_get_user_data_dir(), {id});
    case 16:
      return under(g_get_user_cache_dir(), {id});
    case 17:
      return under(g_get_user_data_dir(), {id, "logs"});
    case 18:
      return special(G_USER_DIRECTORY_DESKTOP);
    case 19:
      return user_binaries();
    case 20:
      return under(g_get_user_data_dir(), {"fonts"});
    case 21:
      return as_text(g_get_home_dir());
    case 22:
      return as_text(g_get_user_runtime_dir());
    case 23:
      return special(G_USER_DIRECTORY_TEMPLATES);
    default:
      return std::nullopt;
  }
}

// Must equal the highest case in base_directory, or the range check would refuse a folder that
// exists there.
constexpr std::int64_t kLastDirectory = 23;

Result<Json> resolve_directory(const Call& call, const std::string& identifier) {
  const Args& args = call.args;
  auto member = args.required("directory");
  if (!member) return member.failure();
  const Json& directory = *member.value();
  // Fractions are refused even when whole, so 6.0 is not taken for 6.
  if (!directory.is_number_integer()) {
    return args.fail("directory", invalid_type(directory, "a base directory"));
  }
  // An unsigned value is compared in its own type before it is narrowed, so a huge one cannot wrap
  // into the valid range. It leaves 0 here instead, which the range check refuses along with
  // negatives: 40 becomes 0 and fails, 6 stays 6.
  std::int64_t number = directory.is_number_unsigned() ? 0 : directory.get<std::int64_t>();
  if (directory.is_number_unsigned() && directory.get<std::uint64_t>() <= kLastDirectory) {
    number = static_cast<std::int64_t>(directory.get<std::uint64_t>());
  }
  if (number < 1 || number > kLastDirectory) {
    return args.fail("directory", "invalid value: " + bridge::describe_value(directory) +
                                      ", expected a base directory");
  }
  auto path = args.optional_string("path");
  if (!path) return path.failure();
  std::optional<std::string> folder = base_directory(number, identifier);
  if (!folder) return platform::error("unknown path");
  // An absolute `path` still lands below the folder: "/x" with "/home/u" gives "/home/u/x".
  if (path.value() && !path.value()->empty()) *folder = build({*folder, *path.value()});
  return Json(normalize_path(*folder));
}

}  // namespace

bridge::Service path_service(std::string identifier) {
  return {"path",
          {
              {"resolve_directory", RunsOn::MainThread,
               [identifier](const Call& call) { return resolve_directory(call, identifier); }},
              {"resolve", RunsOn::MainThread, resolve},
              {"normalize", RunsOn::MainThread, normalize},
              {"join", RunsOn::MainThread, join},
              {"dirname", RunsOn::MainThread, dirname},
              {"extname", RunsOn::MainThread, extname},
              {"basename", RunsOn::MainThread, basename},
              {"is_absolute", RunsOn::MainThread, is_absolute},
          }};
}

}  // namespace services
