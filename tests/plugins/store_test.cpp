// The page's key-value store files: written through at once, atomically, and
// safe under concurrent writers.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "plugin_fixture.hpp"
#include "plugins/store/store_file.hpp"

namespace orvalin::plugins {
namespace {

using json = nlohmann::ordered_json;
using testing::PluginHarness;
using testing::TempDir;

// Returns the bytes as they are on disk. A file that cannot be opened gives an empty string, which
// is not valid JSON, so callers that parse it notice.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

TEST(Store, FirstWriteCreatesTheFileAndAFreshStoreReadsItBack) {
  PluginHarness h;
  // A key that was never set reads as null, even though the store file does not exist yet.
  EXPECT_EQ(h.call("store", "get", {{"path", ".config"}, {"key", "ver"}}), json());
  h.call("store", "set", {{"path", ".config"}, {"key", "ver"}, {"value", 3}});
  h.call("store", "set", {{"path", ".config"}, {"key", "cache"}, {"value", {{"cacheMode", "AUTO"}}}});
  const auto file = h.dirs().data / ".config";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(json::parse(read_file(file)), json({{"ver", 3}, {"cache", {{"cacheMode", "AUTO"}}}}));

  // A second `StoreFile` shares no memory with the one behind the plugin, so what it returns must
  // have come from disk.
  StoreFile fresh(file);
  EXPECT_EQ(fresh.get("cache"), json({{"cacheMode", "AUTO"}}));
  EXPECT_EQ(h.call("store", "has", {{"path", ".config"}, {"key", "ver"}}), true);
  EXPECT_EQ(h.call("store", "delete", {{"path", ".config"}, {"key", "ver"}}), true);
  // `delete` tells whether the key was there: true the first time, false once it is gone.
  EXPECT_EQ(h.call("store", "delete", {{"path", ".config"}, {"key", "ver"}}), false);
  EXPECT_EQ(h.call("store", "entries", {{"path", ".config"}}),
            json::parse(R"([["cache", {"cacheMode": "AUTO"}]])"));
  EXPECT_EQ(json::parse(read_file(file)), json({{"cache", {{"cacheMode", "AUTO"}}}}));
}

TEST(Store, SeveralKeysInOneCallKeepTheOthersAndTheirOrder) {
  PluginHarness h;
  h.call("store", "set", {{"path", ".config"}, {"key", "theme"}, {"value", "LIGHT"}});
  // `theme` exists already and is given second here, yet it must stay first. The result is theme,
  // ver, account.auth, with DARK in place of LIGHT.
  h.call("store", "set",
         {{"path", ".config"},
          {"entries", json::parse(R"([["ver", 0], ["theme", "DARK"], ["account.auth", null]])")}});
  const auto file = h.dirs().data / ".config";
  // Nulls are stored as keys, and a key set again keeps its place.
  EXPECT_EQ(read_file(file), json::parse(R"({"theme": "DARK", "ver": 0, "account.auth": null})").dump(2));
  // The inner parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(StoreFile(file).keys(), (std::vector<std::string>{"theme", "ver", "account.auth"}));

  // A malformed list is refused as a whole: nothing of it reaches memory or disk.
  for (const char* bad : {R"({"ver": 1})", R"([["ver", 1], ["x"]])", R"([["ver", 1], [2, "x"]])"}) {
    // In the last two lists the first pair is valid and only the second is malformed. If pairs
    // were stored one by one, `ver` would become 1 before the error, so the 0 read below shows
    // that the list is checked first.
    EXPECT_NE(h.rejection("store", "set", {{"path", ".config"}, {"entries", json::parse(bad)}}), "<resolved>")
        << bad;
    EXPECT_EQ(h.call("store", "get", {{"path", ".config"}, {"key", "ver"}}), 0) << bad;
  }
  EXPECT_EQ(json::parse(read_file(file))["ver"], 0);
}

TEST(Store, ReloadPicksUpChangesMadeOnDisk) {
  PluginHarness h;
  h.call("store", "set", {{"path", "s.json"}, {"key", "a"}, {"value", 1}});
  // Writes past the store, as another program would. The temporary stream closes at the end of the
  // statement, so the text is on disk before the next call.
  std::ofstream(h.dirs().data / "s.json") << R"({"a": 2, "b": true})";
  EXPECT_EQ(h.call("store", "get", {{"path", "s.json"}, {"key", "a"}}), 1);  // the memory copy until reload
  h.call("store", "reload", {{"path", "s.json"}});
  EXPECT_EQ(h.call("store", "keys", {{"path", "s.json"}}), json({"a", "b"}));
  EXPECT_EQ(h.call("store", "get", {{"path", "s.json"}, {"key", "a"}}), 2);
}

TEST(Store, AFileThatIsNotJsonIsKeptAsideAndTheStoreStartsEmpty) {
  PluginHarness h;
  const auto file = h.dirs().data / ".config";
  // The damaged file must be in place before the first store call, so its folder is made here.
  // This does nothing if the folder already exists.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"clientId": "abc", "theme": "LIGHT")";
  EXPECT_EQ(h.call("store", "entries", {{"path", ".config"}}), json::array());
  h.call("store", "set", {{"path", ".config"}, {"key", "ver"}, {"value", 0}});
  // The new file holds only the key set after the damage. Nothing is salvaged from the old text,
  // which survives in the copy checked below.
  EXPECT_EQ(json::parse(read_file(file)), json({{"ver", 0}}));

  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(".config.broken-")) kept.push_back(entry.path());
  // One copy, not two: the write that follows the first read must not set anything aside again.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), R"({"clientId": "abc", "theme": "LIGHT")");
}

TEST(Store, AFailedWriteLeavesMemoryAsOnDisk) {
  TempDir dir;
  const auto file = dir.path() / "s.json";
  StoreFile store(file);
  store.set("a", 1);
  // A folder now stands where the file goes: every write fails at the rename.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  // Each changing operation is tried in turn, since each has to undo its own change in memory when
  // the write fails.
  EXPECT_THROW(store.set("a", 2), std::runtime_error);
  EXPECT_THROW(store.set("b", true), std::runtime_error);
  EXPECT_THROW(store.erase("a"), std::runtime_error);
  EXPECT_THROW(store.clear(), std::runtime_error);
  EXPECT_THROW(store.set_many({{"a", 3}, {"b", true}}), std::runtime_error);
  // Memory still holds what the last successful write stored: `a` is 1, `b` was never added, and
  // neither `erase` nor `clear` took effect.
  EXPECT_EQ(store.get("a"), json(1));
  EXPECT_FALSE(store.has("b"));
  EXPECT_EQ(store.keys(), std::vector<std::string>{"a"});
}

TEST(Store, TemporaryFilesOfKilledWritesGoAtStart) {
  TempDir dir;
  // A process that has ended: its temporary files can belong to no write in progress.
  pid_t dead = fork();
  // `_exit` leaves at once, so the child neither runs the remaining tests nor flushes output
  // buffers copied from the parent.
  if (dead == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its process number still counts
  // as in use.
  waitpid(dead, nullptr, 0);
  // The number in the middle is the process that wrote the file, which is how a leftover is told
  // from a write in progress.
  const std::string stale = ".config.tmp-" + std::to_string(dead) + "-0";
  // Near misses that must survive: the store itself, files of processes that are running, and
  // names that differ from the pattern in one detail.
  const std::vector<std::string> kept{
      ".config",
      ".config.tmp-" + std::to_string(getpid()) + "-7",  // this process may be writing it now
      ".config.tmp-1-0",                                 // so may a live one
      "config.tmp-" + std::to_string(dead) + "-0",       // not one of ours: no leading dot
      ".config.tmp-" + std::to_string(dead) + "-x",
  };
  for (const auto& name : kept) std::ofstream(dir.path() / name) << "{}";
  std::ofstream(dir.path() / stale) << "{\"half\":";

  // The clean-up happens in the constructor; no store has to be opened for it.
  StoreRegistry stores(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / stale));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
}

TEST(Store, PathsCannotLeaveTheDataFolder) {
  PluginHarness h;
  // The third path looks harmless at its start, but `a/..` cancels out and leaves `../x.json`,
  // which is outside. The empty one names no file at all.
  for (const char* path : {"../outside.json", "/etc/orvalin.json", "a/../../x.json", ""}) {
    auto error = h.rejection("store", "set", {{"path", path}, {"key", "k"}, {"value", 1}});
    EXPECT_NE(error, "<resolved>") << path;
  }
  EXPECT_FALSE(std::filesystem::exists(h.root() / "outside.json"));
  // Absolute paths are not refused as such: one that lies inside the data folder is accepted.
  h.call("store", "set", {{"path", (h.dirs().data / "inside.json").string()}, {"key", "k"}, {"value", 1}});
  EXPECT_TRUE(std::filesystem::exists(h.dirs().data / "inside.json"));
}

TEST(Store, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
  TempDir tmp;
  const auto file = tmp.path() / "store.json";
  StoreFile store(file);
  store.set("seed", std::string(4096, 'x'));  // large enough that a torn write would show
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      auto text = read_file(file);
      // With exceptions turned off, bad text gives a discarded value that is not an object. A
      // parse error thrown here would leave the thread and end the whole process instead of being
      // counted.
      if (!json::parse(text, nullptr, false).is_object()) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. With it in the
    // key, no two writers use the same name and each write must survive.
    writers.emplace_back([&store, t] {
      for (int i = 0; i < 40; ++i) store.set("w" + std::to_string(t) + "-" + std::to_string(i), i);
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers have finished, so the reader is at work during all their writes;
  // joining it next makes the count final.
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  auto on_disk = json::parse(read_file(file));
  // The seed plus 4 writers with 40 keys each: 161. A lost update would make it smaller.
  EXPECT_EQ(on_disk.size(), 1u + 4 * 40);
  EXPECT_EQ(on_disk["w3-39"], 39);
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename(), "store.json") << "temporary file left behind";
}

}  // namespace
}  // namespace orvalin::plugins
