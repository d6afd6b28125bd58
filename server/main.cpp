// velatable-server: the table service on a local SQLite file, or as one of
// many stateless instances on a PostgreSQL database.
//
//   velatable-server [--db PATH|postgresql://...] [--listen HOST:PORT] [--threads N]
//                    [--enable-fault-injection]
//
// The first line on standard output is "listening on http://HOST:PORT".
// SIGINT and SIGTERM stop it gracefully: answers in flight are sent, then
// the database is closed.
#include <CLI/CLI.hpp>
#include <csignal>
#include <exception>
#include <iostream>

#include "app/ListenAddress.h"
#include "app/ServiceRuntime.h"

int main(int argc, char** argv) {
  using vela::server::RuntimeOptions;
  RuntimeOptions options;
  std::string listen = "127.0.0.1:8765";

  CLI::App app{"velatable-server: the table service on SQLite or PostgreSQL"};
  app.add_option("--db", options.databasePath,
                 "SQLite file (:memory: for a throw-away store), or a postgresql:// URI (password "
                 "from the URI, PGPASSWORD or ~/.pgpass)")
      ->capture_default_str();
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")
      ->capture_default_str();
  app.add_option("--threads", options.threads, "I/O threads (each with a reader connection)")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_flag("--enable-fault-injection", options.faultInjection,
               "serve /__admin/ (scripted faults, answer counts, health); for tests only");
  CLI11_PARSE(app, argc, argv);

  // A client that goes away must not kill the server with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    options.listen = vela::server::parseListenAddress(listen);
    vela::server::ServiceRuntime runtime(options);
    runtime.stopOnSignals();
    runtime.start();
    if (options.faultInjection) {
      std::cerr << "velatable-server: fault injection is on: anyone who reaches " << runtime.url()
                << "/__admin/ can script faults" << std::endl;
    }
    std::cout << "listening on " << runtime.url() << std::endl;
    runtime.wait();
  } catch (const std::exception& error) {
    std::cerr << "velatable-server: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
