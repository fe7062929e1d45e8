#include "files/text_files.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/regular_file.h"
#include "files/safe_save.h"
#include "files/sys_error.h"
#include "platform/fd.h"

namespace files {

namespace {

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The system reads a path up to its first NUL, which would name another file.
bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

constexpr const char* kNulInPath = "le chemin contient un caractère NUL";

}  // namespace

bool is_utf8(std::string_view bytes) {
  // GLib's validator treats NUL as the end of text, so validate the runs between NULs.
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    const char* nul =
        static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
    const char* stop = nul ? nul : end;
    // Two NULs in a row leave an empty run, which is skipped: in "a", NUL, NUL, "b" only "a" and
    // "b" reach GLib.
    if (stop > at && !g_utf8_validate_len(at, static_cast<gsize>(stop - at), nullptr)) return false;
    at = nul ? nul + 1 : end;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    // Only the second byte's range depends on the lead: E0 and F0 raise the low bound to refuse
    // overlong forms, ED lowers the high one to refuse surrogates, and F4 lowers it to stay within
    // U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (in_range(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, second_low = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, second_high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, second_low = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, second_high = 0x8F;
    }
    // Length is still 0 for a byte that can start nothing: a stray continuation byte, C0, C1, or
    // F5 and above.
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The longest prefix that could still start a valid sequence is replaced as one unit.
    size_t taken = 1;
    // For E2 82 41, 82 fits and 41 does not, so taken stops at 2: one U+FFFD stands for E2 82, and
    // the next round keeps 41 as "A". Input that ends mid-sequence stops the loop the same way.
    while (taken < length && i + taken < bytes.size()) {
      auto c = static_cast<unsigned char>(bytes[i + taken]);
      bool fits = taken == 1 ? in_range(c, second_low, second_high) : in_range(c, 0x80, 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

std::string quoted_path(std::string_view path) {
  if (path.size() <= kQuotedPathBytes) return std::string(path);
  // Never inside a UTF-8 sequence: a continuation byte is 10xxxxxx.
  auto continues = [&](size_t at) { return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80; };
  size_t head = kQuotedPathBytes / 2;
  while (head > 0 && continues(head)) --head;
  size_t tail = path.size() - (kQuotedPathBytes - head - 3);
  while (tail < path.size() && continues(tail)) ++tail;
  return std::string(path.substr(0, head)) + "\xE2\x80\xA6" + std::string(path.substr(tail));
}

platform::Result<std::string> read_text_file(const std::string& path) {
  auto failure = [&path](const std::string& reason) {
    return platform::error("Lecture impossible de " + quoted_path(path) + " : " + reason);
  };
  if (has_nul(path)) return failure(kNulInPath);
  auto content = read_regular_file(path, kMaxTextFileSize, Links::Follow);
  if (!content) return failure(content.error());
  if (!is_utf8(content.value())) return failure(kInvalidUtf8);
  return content;
}

platform::Result<void> write_text_file(const std::string& path, std::string_view content) {
  if (has_nul(path)) return platform::error(std::string("Écriture impossible : ") + kNulInPath);
  auto saved = save_file(path, content);
  if (!saved.ok()) return platform::error("Écriture impossible : " + saved.error());
  return {};
}

platform::Result<std::vector<std::string>> list_dir(const std::string& path,
                                                    const std::string& ext) {
  auto failure = [&path](const std::string& reason) {
    return platform::error("Lecture du dossier " + quoted_path(path) + " impossible : " + reason);
  };
  if (has_nul(path)) return failure(kNulInPath);
  platform::DirPtr dir(opendir(path.c_str()));
  if (!dir) return failure(sys_error_description(errno));
  int dir_fd = dirfd(dir.get());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = repair_utf8(raw);
    if (name.ends_with(ext)) names.push_back(std::move(name));
  }
  // std::string compares as unsigned bytes, which is code point order for UTF-8.
  std::stable_sort(names.begin(), names.end());
  return names;
}

bool dir_exists(const std::string& path) {
  struct stat st;
  // The order matters: st is filled only once stat has succeeded.
  return !has_nul(path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace files
