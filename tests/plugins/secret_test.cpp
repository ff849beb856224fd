// The secret store falls back to a file only the user can read when no Secret
// Service answers, and never writes a value to the log.
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "logging/log.hpp"
#include "plugin_fixture.hpp"
#include "plugins/secret/secret_store.hpp"

namespace orvalin::plugins {
namespace {

// Fails on every operation, as a machine without a Secret Service would, which forces the store to
// use its second backend.
class Unavailable : public SecretBackend {
 public:
  std::optional<std::string> get(const std::string&) override {
    throw std::runtime_error("no Secret Service");
  }
  void set(const std::string&, const std::string&) override { throw std::runtime_error("no Secret Service"); }
  void erase(const std::string&) override { throw std::runtime_error("no Secret Service"); }
};

TEST(SecretStore, FallsBackToAPrivateFileWithAWarningAndNoValueInTheLog) {
  auto stream = std::make_shared<std::ostringstream>();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream);
  auto logger = log::lib();
  // The logger is shared, so the extra sink sees what the library logs during this test and can be
  // searched afterwards.
  logger->sinks().push_back(sink);

  testing::TempDir tmp;
  const auto file = tmp.path() / "secrets.json";
  SecretStore store(std::make_unique<Unavailable>(), make_file_backend(file));
  const std::string token = "tok-3f9a1c-very-secret";
  store.set("account.token", token);
  EXPECT_EQ(store.get("account.token"), token);
  EXPECT_EQ(store.get("missing"), std::nullopt);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the nine permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store.erase("account.token");
  EXPECT_EQ(store.get("account.token"), std::nullopt);

  // The sink refers to `stream`, which ends with this test, so it must leave the shared logger
  // before then. `pop_back` relies on it still being the last one added.
  logger->sinks().pop_back();
  EXPECT_NE(stream->str().find("warn"), std::string::npos) << stream->str();
  // Searches for the whole token after it has been set, read and erased, so a leak in any of these
  // steps shows.
  EXPECT_EQ(stream->str().find(token), std::string::npos);
}

TEST(SecretStore, ADamagedFallbackFileIsKeptAsideNotOverwritten) {
  auto stream = std::make_shared<std::ostringstream>();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream);
  auto logger = log::lib();
  logger->sinks().push_back(sink);

  testing::TempDir tmp;
  const auto file = tmp.path() / "secrets.json";
  // Valid JSON up to the point where the second value is cut off, as after an interrupted write.
  // The first entry still holds a readable token, which is what the log check below looks for.
  const std::string damaged = R"({"account.auth": "{\"token\": \"tok-77e1-secret\"}", "ai.apiKey": "sk-)";
  {
    std::ofstream out(file);
    out << damaged;
  }
  ::chmod(file.c_str(), 0600);
  SecretStore store(std::make_unique<Unavailable>(), make_file_backend(file));
  // Reading from a damaged file counts as finding nothing; it does not throw.
  EXPECT_EQ(store.get("account.auth"), std::nullopt);
  store.set("other", "v");
  EXPECT_EQ(store.get("other"), "v");

  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    if (entry.path().filename().string().starts_with("secrets.json.broken-")) kept.push_back(entry.path());
  // Exactly one copy is kept, although the file was used by `get`, by `set` and by `get` again.
  ASSERT_EQ(kept.size(), 1u);
  std::ifstream in(kept[0]);
  std::stringstream buf;
  buf << in.rdbuf();
  EXPECT_EQ(buf.str(), damaged);
  struct stat st {};
  ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
  // The copy still holds secrets, so it must stay as private as the original.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  logger->sinks().pop_back();
  EXPECT_NE(stream->str().find(kept[0].filename().string()), std::string::npos) << stream->str();
  // Only the start of the token is searched for, so a message quoting just a piece of the damaged
  // text is caught as well.
  EXPECT_EQ(stream->str().find("tok-77e1"), std::string::npos);
}

}  // namespace
}  // namespace orvalin::plugins
