#include "apache_dav_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "canned_http_server.hpp"

namespace orvalin::test {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
constexpr auto kStartTimeout = 15s;
constexpr auto kStopTimeout = 10s;
constexpr const char* kModules = "/usr/lib/apache2/modules";

// Runs a program (no shell) with its output sent to `log`; returns its pid. The
// server gets its own process group and is told to stop if this process dies
// without reaching the destructor (a crash, a ctest time-out).
pid_t spawn(const std::vector<std::string>& args, const fs::path& log, bool server) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (server) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for `pid` up to `limit`; true when it has exited.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Started as root, httpd's workers switch to an unprivileged user, which must own
// the tree it serves and its lock database.
const passwd* worker_user() {
  if (::geteuid() != 0) return nullptr;
  if (const passwd* user = ::getpwnam("www-data")) return user;
  return ::getpwnam("nobody");
}

void chown_tree(const fs::path& root, const passwd* user) {
  if (user == nullptr) return;
  ::lchown(root.c_str(), user->pw_uid, user->pw_gid);
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
  }
}

}  // namespace

ApacheDavServer::ApacheDavServer() {
  char pattern[] = "/tmp/orvalin-dav-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(open_root());
  fs::create_directories(secure_root());

  const pid_t htpasswd =
      spawn({"htpasswd", "-bcB", (dir_ / "users").string(), kUser, kPassword}, dir_ / "htpasswd.log", false);
  int status = 0;
  ::waitpid(htpasswd, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove_all(dir_);
    throw std::runtime_error("htpasswd failed (is apache2-utils installed?)");
  }

  std::string log;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (try_start(log)) return;
  }
  fs::remove_all(dir_);
  throw std::runtime_error("Apache httpd did not start:\n" + log);
}

bool ApacheDavServer::try_start(std::string& log) {
  port_ = unused_port();
  const passwd* user = worker_user();
  const std::string d = dir_.string();
  std::ofstream conf(dir_ / "httpd.conf", std::ios::trunc);
  conf << "ServerRoot " << d << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
       << "PidFile " << d << "/httpd.pid\nErrorLog " << d << "/error.log\nLogLevel warn\n"
       << "DefaultRuntimeDir " << d << "\nDavLockDB " << d << "/davlock\n"
       << "StartServers 1\nServerLimit 1\nThreadsPerChild 8\nMaxRequestWorkers 8\n";
  if (user != nullptr) conf << "User " << user->pw_name << "\nGroup #" << user->pw_gid << "\n";
  for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user",
                             "auth_basic", "mime", "dav", "dav_fs"}) {
    conf << "LoadModule " << module << "_module " << kModules << "/mod_" << module << ".so\n";
  }
  // Our own types, so the reported content types do not depend on the system's table.
  std::ofstream(dir_ / "mime.types", std::ios::trunc) << "audio/mpeg mp3\naudio/flac flac\n";
  conf << "TypesConfig " << d << "/mime.types\nDocumentRoot " << d << "/docs\n"
       << "<Directory " << d << "/docs>\n  Dav On\n  Require all granted\n</Directory>\n"
       << "<Directory " << d << "/docs/secure>\n  AuthType Basic\n  AuthName \"orvalin test\"\n"
       << "  AuthUserFile " << d << "/users\n  Require valid-user\n</Directory>\n";
  conf.close();
  chown_tree(dir_, user);

  const fs::path out = dir_ / "httpd.out";
  pid_ = spawn({"apache2", "-f", (dir_ / "httpd.conf").string(), "-DFOREGROUND"}, out, true);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts_connections(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // e.g. the port was taken meanwhile
    std::this_thread::sleep_for(50ms);
  }
  stop();
  log += read_file(out) + read_file(dir_ / "error.log");
  return false;
}

void ApacheDavServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!reap(pid_, kStopTimeout)) {
    ::kill(-pid_, SIGKILL);
    reap(pid_, kStopTimeout);
  }
  pid_ = -1;
}

ApacheDavServer::~ApacheDavServer() {
  stop();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void ApacheDavServer::hand_over(const fs::path& path) const { chown_tree(path, worker_user()); }

}  // namespace orvalin::test
