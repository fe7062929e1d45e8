/*
 * Gives tests scratch folders, a temporary change of working folder and small file helpers. The
 * two classes do their work in the constructor and undo it in the destructor. The working folder
 * belongs to the whole process, so nested CurrentFolder objects must end in reverse order, while
 * the folder each returns to still exists.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  char pattern[] = "/tmp/plivet-test-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  path_ = pattern;
  // mkdtemp creates the folder with mode 0700; this lets other users enter and list it too.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        // Undo any permission bits a test took away so the tree can be removed.
        chmod(p, 0700);
        return 0;
      },
      16, FTW_PHYS);
  // FTW_DEPTH visits contents before their folder, because remove() fails on a folder that is not
  // empty. FTW_PHYS removes a symbolic link itself and leaves its target alone.
  nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
      16, FTW_DEPTH | FTW_PHYS);
}

CurrentFolder::CurrentFolder(const std::string& path) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) previous_ = buffer;
  if (chdir(path.c_str()) != 0) std::abort();
}

CurrentFolder::~CurrentFolder() {
  if (chdir(previous_.c_str()) != 0) std::abort();
}

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace testing_support
