// File-system access for the page. Every path must be absolute and inside the
// caller's granted scope; "$APPLOCALDATA" in a scope entry names the
// application's local data folder.
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

#include "config/scope.hpp"
#include "plugins/common/base64.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {
namespace {

namespace fs = std::filesystem;
using shell::arg;
using shell::PluginCall;
using shell::PluginError;

// Turns the "path" argument into the path a handler works on, or throws. The result is normalized
// by its text alone, without touching the disk: "/music/./a//b.mp3" becomes "/music/a/b.mp3".
fs::path scoped_path(const PluginCall& c, const config::ScopeVariables& vars) {
  fs::path p = arg<std::string>(c, "path");
  if (!p.is_absolute()) throw PluginError("path must be absolute: " + p.string());
  if (!config::path_in_scope(c.scope, p, vars)) throw PluginError("forbidden path: " + p.string());
  return p.lexically_normal();
}

// Being noreturn, it can end a branch in functions that must return a value. Callers build the
// code from errno as the argument, right after the failed call.
[[noreturn]] void fail(const std::string& what, const fs::path& p, const std::error_code& ec) {
  throw PluginError(what + " " + p.string() + ": " + ec.message());
}

// Loads the whole file into memory; binary mode keeps its bytes unchanged, which both the base64
// and the text command build on.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("failed to open file", p, std::error_code(errno, std::generic_category()));
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Creates a missing file but not missing folders, and drops the old contents as soon as the file
// opens.
void write_all(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) fail("failed to open file", p, std::error_code(errno, std::generic_category()));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing here brings out errors such as a full disk; the stream's destructor would swallow
  // them.
  if (!out.flush()) fail("failed to write file", p, std::error_code(errno, std::generic_category()));
}

nlohmann::ordered_json stat_json(const fs::path& p) {
  struct stat st {};
  // lstat looks at the link itself, the only way to learn that the path is one.
  if (::lstat(p.c_str(), &st) != 0)
    fail("failed to stat", p, std::error_code(errno, std::generic_category()));
  bool symlink = S_ISLNK(st.st_mode);
  if (symlink) ::stat(p.c_str(), &st);  // report the target's kind and size
  // Milliseconds, as JavaScript dates use: 12 s and 345678901 ns give 12000 + 345 = 12345.
  nlohmann::ordered_json mtime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return {{"size", static_cast<std::uint64_t>(st.st_size)},
          {"isFile", S_ISREG(st.st_mode)},
          {"isDirectory", S_ISDIR(st.st_mode)},
          {"isSymlink", symlink},
          {"mtime", mtime},
          // Device and inode of the target, as text (inodes overflow a JavaScript number): lets
          // a walk that follows links notice that it came back to a folder it is inside.
          {"identity", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)}};
}

// A single file gives its own size, a folder the sum of the regular files at any depth below it.
// The walk does not descend into linked folders, so links that form a circle cannot keep it going
// forever.
std::uint64_t total_size(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(p, ec))) {
    auto n = fs::file_size(p, ec);
    if (ec) fail("failed to get size of", p, ec);
    return n;
  }
  std::uint64_t sum = 0;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Kept apart from ec: trouble with one entry must not end the walk, whereas an error in ec
    // stops the loop and fails the call.
    std::error_code e2;
    if (it->is_regular_file(e2)) sum += it->file_size(e2);
  }
  if (ec) fail("failed to read directory", p, ec);
  return sum;
}

}  // namespace

void register_fs(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("fs");
  // Copied into each handler, so the folders behind these names are fixed at registration.
  const config::ScopeVariables vars{
      {"$APPLOCALDATA", env.dirs.local_data}, {"$APPDATA", env.dirs.data}, {"$APPCONFIG", env.dirs.config},
      {"$APPCACHE", env.dirs.cache},          {"$APPLOG", env.dirs.log},   {"$HOME", env.dirs.home}};
  // Registers a command whose function receives a path that scoped_path has already checked. New
  // commands should go through it, since the functions below do no scope check of their own; a
  // second path argument would need its own call to scoped_path.
  auto add = [&r, vars](const char* name,
                        std::function<nlohmann::ordered_json(const fs::path&, const PluginCall&)> fn) {
    r.add_command("fs", name, [vars, fn](const PluginCall& c) -> nlohmann::ordered_json {
      return fn(scoped_path(c, vars), c);
    });
  };
  add("exists", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json {
    std::error_code ec;
    // The link itself is examined, so a link whose target is gone still exists.
    return fs::exists(fs::symlink_status(p, ec));
  });
  add("stat", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json { return stat_json(p); });
  add("size", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json { return total_size(p); });
  add("read_dir", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json {
    std::error_code ec;
    auto out = nlohmann::ordered_json::array();
    for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      // is_symlink asks about the entry, is_regular_file about its target: a link to a song is
      // reported as both, with the song's size.
      bool link = it->is_symlink(e2);
      bool file = it->is_regular_file(e2);
      // Sizes come with the listing: a folder of songs then needs one call, not one per song.
      nlohmann::ordered_json size = nullptr;
      if (file) {
        auto n = it->file_size(e2);
        // The size stays null for folders and for files whose size cannot be read, so one bad
        // entry does not spoil the listing.
        if (!e2) size = static_cast<std::uint64_t>(n);
      }
      out.push_back({{"name", it->path().filename().string()},
                     {"isFile", file},
                     {"isDirectory", it->is_directory(e2)},
                     {"isSymlink", link},
                     {"size", size}});
    }
    if (ec) fail("failed to read directory", p, ec);
    return out;
  });
  add("read_file", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json {
    // The answer travels as JSON, which cannot hold arbitrary bytes.
    return base64_encode(read_all(p));
  });
  add("read_text_file", [](const fs::path& p, const PluginCall&) -> nlohmann::ordered_json {
    auto text = read_all(p);
    // The page receives JSON text: invalid UTF-8 is replaced rather than failing the whole call.
    return nlohmann::ordered_json::parse(
        nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  });
  add("write_file", [](const fs::path& p, const PluginCall& c) -> nlohmann::ordered_json {
    std::string bytes;
    try {
      // Decoded before the file is opened, so bad input leaves the existing contents untouched.
      bytes = base64_decode(arg<std::string>(c, "data"));
    } catch (const std::invalid_argument&) {
      throw PluginError("invalid args `data`: not base64");
    }
    write_all(p, bytes);
    return nullptr;
  });
  add("write_text_file", [](const fs::path& p, const PluginCall& c) -> nlohmann::ordered_json {
    write_all(p, arg<std::string>(c, "contents"));
    return nullptr;
  });
  add("mkdir", [](const fs::path& p, const PluginCall& c) -> nlohmann::ordered_json {
    std::error_code ec;
    // With "recursive", missing parents are created and an existing folder is fine. Without it,
    // create_directory returns false and no error for an existing folder, which is turned into
    // file_exists.
    if (shell::arg_or(c, "recursive", false)) {
      fs::create_directories(p, ec);
    } else if (!fs::create_directory(p, ec) && !ec) {
      ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) fail("failed to create directory", p, ec);
    return nullptr;
  });
  add("remove", [](const fs::path& p, const PluginCall& c) -> nlohmann::ordered_json {
    std::error_code ec;
    // Without "recursive", only a file or an empty folder can be removed. Both library calls treat
    // a missing path as success with nothing removed, so that case is turned into an error by
    // hand. A recursive removal that fails midway may already have deleted part of the tree.
    if (shell::arg_or(c, "recursive", false)) {
      if (fs::remove_all(p, ec) == 0 && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!fs::remove(p, ec) && !ec) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) fail("failed to remove", p, ec);
    return nullptr;
  });
}

}  // namespace orvalin::plugins
