// A running service: the database, the HTTP server on its endpoint and the
// I/O threads. The program's main is a thin shell around it, and tests run
// it in-process.
#pragma once

#include <atomic>
#include <boost/asio/signal_set.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MemoryTrimmer.h"
#include "auth/Authenticator.h"
#include "auth/KeyEndpoints.h"
#include "http/AccessLog.h"
#include "http/HttpLimits.h"
#include "http/HttpServer.h"
#include "http/IoThreads.h"
#include "http/ListenAddress.h"
#include "http/ReadPool.h"
#include "http/RequestChain.h"
#include "http/ServiceEndpoint.h"
#include "http/TlsCertificate.h"
#include "service/TableService.h"
#include "storage/Database.h"
#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {

// The processors the process may run on (its affinity), at least 1.
unsigned processorsAvailable();
// One I/O thread per processor, at most kMaxDefaultIoThreads.
constexpr unsigned kMaxDefaultIoThreads = 16;
unsigned defaultIoThreads();
// Read threads: one per processor, at most kMaxDefaultReadThreads. Each holds
// a reader connection of the store (a PostgreSQL connection per thread); how
// many large answers are made at once is the answer budget's to bound
// (http/AnswerBudget.h), small reads use the rest.
constexpr unsigned kMaxDefaultReadThreads = 8;
unsigned defaultReadThreads();

struct RuntimeOptions {
  std::string databasePath = "./velatable.db";  // ":memory:" for a throw-away store
  ListenAddress listen{"127.0.0.1", 8765};
  unsigned threads = defaultIoThreads();
  // PostgreSQL's writing connections in this instance; 0: a share of the
  // budget the instances on the database share (docs/deployment.md).
  std::size_t postgresWriters = 0;
  // The service's reads run on a pool of their own (http/ReadPool.h).
  unsigned readThreads = defaultReadThreads();
  // How far the read threads' nice value is raised (0 to 19), so that the
  // writer and the I/O threads are not queued behind saturating reads.
  int readNice = ReadPool::kDefaultNice;
  // Host names the service answers to besides its listen address and the
  // loopback names (http/HostPolicy.h): a DNS name or a proxy's.
  std::vector<std::string> allowedHosts;
  // Serves /__admin/faults and /__admin/stats (scripted faults, answer
  // counts). Off: those paths are unknown like any other and nothing of it
  // is in the path. /__admin/health is served either way.
  bool faultInjection = false;
  // maxConnections is lowered to what the descriptor limit leaves room for.
  HttpLimits limits;
  // "" for none, "-" for standard output, else a file appended to.
  std::string accessLog;
  // Optional parts of the server (the explorer), each registering its
  // routes and layers on the chain, after the runtime's own: their layers
  // wrap the fault layer and the access log.
  std::vector<std::function<void(RequestChain&)>> parts;
  // --auth required: every request but the health check and the explorer's
  // page needs a key of the database's key store (auth/); the layer wraps
  // every other.
  bool authRequired = false;
  // --tls-cert and --tls-key: HTTPS instead of HTTP when both are set.
  std::string tlsCertificate;
  std::string tlsKey;
  // --tls-ciphers and --tls-ciphersuites: the suites offered.
  TlsSuites tlsSuites;
};

class ServiceRuntime {
 public:
  // Opens the database and the access log and binds the endpoint; throws
  // when one of them fails.
  explicit ServiceRuntime(const RuntimeOptions& options);
  // Stops and waits if that has not happened yet.
  ~ServiceRuntime();
  ServiceRuntime(const ServiceRuntime&) = delete;
  ServiceRuntime& operator=(const ServiceRuntime&) = delete;

  // "http://127.0.0.1:8765" (https:// with TLS), with the port actually bound.
  std::string url() const;
  uint16_t port() const;
  // The answers in memory, for tests that watch who holds them.
  const AnswerBudget& answers() const;

  // Starts the I/O threads.
  void start();
  // With --auth required, the keys of its store, oldest first; else none.
  std::vector<auth::KeyRecord> keys() const;
  // SIGINT and SIGTERM stop the service from now on; SIGHUP reads the TLS
  // certificate and key again.
  void stopOnSignals();
  // Graceful stop (see HttpServer::stop); from any thread, more than once.
  void stop();
  // Returns when the last I/O thread has ended: every answer has been sent
  // and every connection closed.
  void wait();

 private:
  // The routes and layers, registered in one place.
  std::unique_ptr<RequestChain> chainFor(const RuntimeOptions& options);
  void reloadOnHangup();

  std::unique_ptr<TlsCertificate> tls_;   // with TLS only
  std::unique_ptr<AccessLog> accessLog_;  // with an access log only
  Database database_;
  std::unique_ptr<auth::KeyStore> keyStore_;  // these with authentication only
  std::unique_ptr<auth::Authenticator> authenticator_;
  std::unique_ptr<auth::KeyEndpoints> keyEndpoints_;
  TableService service_;
  ReadPool reads_;
  std::unique_ptr<ServiceEndpoint> serviceEndpoint_;
  AnsweringEndpoint health_{
      answeredBy::kAdmin, [this](const Route& route, const HttpRequest& request) {
        return healthAnswer(route, request, database_.storage().counters());
      }};
  std::unique_ptr<RequestChain> chain_;
  IoThreads threads_;
  std::optional<boost::asio::signal_set> signals_;
  std::optional<boost::asio::signal_set> hangups_;
  HttpServer server_;
  MemoryTrimmer trimmer_;
};

}  // namespace server
}  // namespace vela
