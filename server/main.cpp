// velatable-server: the table service on a local SQLite file, or as one of
// many stateless instances on a PostgreSQL database.
//
//   velatable-server [--db PATH|postgresql://...] [--listen HOST:PORT] [--threads N]
//                    [--read-threads N] [--read-nice N] [--max-connections N] [--max-body-memory MIB]
//                    [--max-answer-memory MIB] [--allow-host NAME]...
//                    [--access-log FILE|-] [--enable-fault-injection]
//                    [--auth required|off] [--tls-cert FILE --tls-key FILE] [--insecure-open]
//                    [--tls-ciphers LIST] [--tls-ciphersuites LIST]
//                    [--explorer [--explorer-allow-remote]]
//   velatable-server --version
//   velatable-server keys create|list|revoke --db ...
//   velatable-server backup --db FILE --to FILE [--force]    (app/StoreTools.h)
//   velatable-server check --db FILE
//
// The first line on standard output is "listening on http://HOST:PORT"
// (https:// with TLS).
// SIGINT and SIGTERM stop it gracefully: answers in flight are sent, then
// the database is closed.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>

#include "app/ExposurePolicy.h"
#include "app/KeysCommand.h"
#include "app/ServiceRuntime.h"
#include "app/StoreTools.h"
#include "explorer/Explorer.h"
#include "http/HostPolicy.h"
#include "http/ListenAddress.h"

int main(int argc, char** argv) {
  using vela::server::RuntimeOptions;
  RuntimeOptions options;
  std::string listen = "127.0.0.1:8765";
  std::size_t bodyMebibytes = options.limits.bodyBudgetBytes / (1024 * 1024);
  std::size_t answerMebibytes = options.limits.answerBudgetBytes / (1024 * 1024);

  CLI::App app{"velatable-server: the table service on SQLite or PostgreSQL"};
  app.set_version_flag("--version", std::string("velatable-server ") + VELA_PROJECT_VERSION);
  app.add_option("--db", options.databasePath,
                 "SQLite file (:memory: for a throw-away store), or a postgresql:// URI (password "
                 "from the URI, PGPASSWORD or ~/.pgpass)")
      ->capture_default_str();
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")
      ->capture_default_str();
  app.add_option("--threads", options.threads, "I/O threads; default: one per processor the process may run on, at most 16")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--read-threads", options.readThreads,
                 "threads that run reads, each with a reader connection; default: one per "
                 "processor the process may run on, at most 8")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--read-nice", options.readNice,
                 "how much the read threads' nice value is raised, so that writes and "
                 "connections are not queued behind saturating reads; 0 leaves them as the rest")
      ->check(CLI::Range(0, 19))
      ->capture_default_str();
  app.add_option("--pg-writers", options.postgresWriters,
                 "PostgreSQL connections writing at once in this instance; default: an even share "
                 "of 8 between the instances on the database (docs/deployment.md)")
      ->check(CLI::Range(1, 64));
  app.add_option("--max-connections", options.limits.maxConnections,
                 "open connections at once (at most what ulimit -n leaves room for); at the "
                 "limit a new one closes the oldest idle one")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}))
      ->capture_default_str();
  app.add_option("--max-body-memory", bodyMebibytes,
                 "MiB of request bodies held at once, all connections together; a body beyond "
                 "it is answered 503")
      ->check(CLI::Range(std::size_t{8}, std::size_t{1} << 20))
      ->capture_default_str();
  app.add_option("--max-answer-memory", answerMebibytes,
                 "MiB of answers held at once, all connections together; a read that may make a "
                 "large answer waits up to 2 s for 128 MiB of room, then is answered 503")
      ->check(CLI::Range(std::size_t{128}, std::size_t{1} << 20))
      ->capture_default_str();
  app.add_option("--allow-host", options.allowedHosts,
                 "a host name clients use besides the listen address and localhost (a DNS name, "
                 "a proxy's); repeatable. Requests naming any other Host are refused 403");
  app.add_option("--access-log", options.accessLog,
                 "one line per exchange to FILE (appended), or - for standard output");
  app.add_flag("--enable-fault-injection", options.faultInjection,
               "serve /__admin/faults and /__admin/stats (scripted faults, answer counts); for "
               "tests only");
  bool explorer = false;
  bool explorerAllowRemote = false;
  app.add_flag("--explorer", explorer, "serve the explorer, a browser view of data and traffic, at /explorer/");
  app.add_flag("--explorer-allow-remote", explorerAllowRemote,
               "allow --explorer on an address that is not loopback");
  std::string auth = "off";
  app.add_option("--auth", auth,
                 "required: every request but the health check needs a key (velatable-server "
                 "keys); off: owners are taken as the requests name them")
      ->check(CLI::IsMember({"required", "off"}))
      ->capture_default_str();
  app.add_option("--tls-cert", options.tlsCertificate,
                 "serve HTTPS with this PEM certificate chain (read again on SIGHUP)");
  app.add_option("--tls-key", options.tlsKey, "the PEM private key of --tls-cert");
  app.add_option("--tls-ciphers", options.tlsSuites.tls12,
                 "the TLS 1.2 suites offered, in OpenSSL's cipher list syntax (default: ECDHE "
                 "with AES-GCM or ChaCha20-Poly1305)")
      ->capture_default_str();
  app.add_option("--tls-ciphersuites", options.tlsSuites.tls13,
                 "the TLS 1.3 suites offered, in OpenSSL's ciphersuites syntax")
      ->capture_default_str();
  bool insecureOpen = false;
  app.add_flag("--insecure-open", insecureOpen,
               "allow a listen address that is not loopback without --auth required and TLS");
  const auto runKeysCommand = vela::server::addKeysCommand(app);
  vela::server::StoreTools storeTools(app);
  CLI11_PARSE(app, argc, argv);
  if (app.got_subcommand("keys")) return runKeysCommand();
  if (storeTools.chosen()) return storeTools.run();
  options.limits.bodyBudgetBytes = bodyMebibytes * 1024 * 1024;
  options.authRequired = auth == "required";
  options.limits.answerBudgetBytes = answerMebibytes * 1024 * 1024;

  // Answers of many MiB are made and freed on the read threads. Left to its
  // dynamic threshold (at most 32 MiB), the allocator keeps the freed pieces
  // below it in each thread's arena, so the process would stay larger than
  // the answer budget says; from 4 MiB on, memory goes back when freed.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  // A client that goes away must not kill the server with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    options.listen = vela::server::parseListenAddress(listen);
    const std::string exposed = vela::server::checkExposure(
        {options.listen.host, vela::server::isLoopbackHost(options.listen.host),
         options.authRequired, !options.tlsCertificate.empty(), insecureOpen});
    if (explorer) {
      vela::server::checkExplorerListen(options.listen, explorerAllowRemote);
      vela::server::installExplorer(options);
    }
    vela::server::ServiceRuntime runtime(options);
    runtime.stopOnSignals();
    runtime.start();
    if (!exposed.empty()) std::cerr << exposed << std::endl;
    if (options.authRequired) {
      const std::string advice = vela::server::firstAdminKeyAdvice(
          runtime.keys(), std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count(),
          options.databasePath);
      if (!advice.empty()) std::cerr << advice << std::endl;
    }
    if (options.faultInjection) {
      std::cerr << "velatable-server: fault injection is on: anyone who reaches " << runtime.url()
                << "/__admin/ can script faults" << std::endl;
    }
    std::cout << "listening on " << runtime.url() << std::endl;
    if (explorer) std::cout << "explorer at " << runtime.url() << "/explorer/" << std::endl;
    runtime.wait();
  } catch (const std::exception& error) {
    std::cerr << "velatable-server: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
