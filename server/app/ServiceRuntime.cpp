#include "app/ServiceRuntime.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "auth/AuthLayer.h"
#include "faults/FaultInjection.h"
#include "http/BrowserGuard.h"
#include "metrics/Metrics.h"

namespace vela {
namespace server {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

// Null stands for no access log; users of the pointer test it or pass it on as it is.
std::unique_ptr<AccessLog> accessLogFor(const RuntimeOptions& options) {
  if (options.accessLog.empty()) return nullptr;
  return std::make_unique<AccessLog>(options.accessLog, options.authRequired);
}

std::unique_ptr<TlsCertificate> tlsFor(const RuntimeOptions& options) {
  if (options.tlsCertificate.empty() && options.tlsKey.empty()) return nullptr;
  if (options.tlsCertificate.empty() || options.tlsKey.empty())
    throw std::invalid_argument("TLS needs both --tls-cert and --tls-key");
  return std::make_unique<TlsCertificate>(options.tlsCertificate, options.tlsKey,
                                          options.tlsSuites);
}

std::unique_ptr<auth::KeyStore> keyStoreFor(const RuntimeOptions& options) {
  if (!options.authRequired) return nullptr;
  return auth::openKeyStore(options.databasePath);
}

// A literal address needs no lookup. Any other host is resolved while the caller waits, which
// throws on failure; of several results the first is taken.
tcp::endpoint resolve(net::io_context& io, const ListenAddress& listen) {
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(listen.host, error);
  if (!error) return tcp::endpoint(address, listen.port);
  tcp::resolver resolver(io);
  const auto results = resolver.resolve(listen.host, std::to_string(listen.port));
  return results.begin()->endpoint();
}

// Connections may use what descriptors are left once the database (what its
// backend says it holds), the listening socket, the logs and the standard
// streams have theirs, and the connections that may wait at the limit for
// room too, so that reaching the limit evicts an idle connection instead of
// failing accepts.
HttpLimits withinDescriptors(HttpLimits limits, std::size_t storeDescriptors) {
  rlimit descriptors{};
  if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY)
    return limits;
  const std::size_t reserve = 32 + HttpServer::kMakingRoomAtOnce + storeDescriptors;
  // The comparison comes first because the unsigned subtraction would wrap when the limit is below
  // the reserve. With a limit of 1024 and a reserve of 100 there is room for 924: a maxConnections
  // of 5000 becomes 924, one of 500 stays.
  const std::size_t room =
      descriptors.rlim_cur > reserve ? static_cast<std::size_t>(descriptors.rlim_cur) - reserve : 1;
  limits.maxConnections = std::max<std::size_t>(1, std::min(limits.maxConnections, room));
  return limits;
}

}  // namespace

unsigned processorsAvailable() {
  // The processors this process may run on (taskset, a container's cpuset),
  // which hardware_concurrency does not see: a service held to 7 of 15
  // processors ran 15 I/O threads and 8 read threads on them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  // hardware_concurrency may say 0 when it cannot tell.
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned defaultIoThreads() { return std::min(processorsAvailable(), kMaxDefaultIoThreads); }

unsigned defaultReadThreads() { return std::min(processorsAvailable(), kMaxDefaultReadThreads); }

ServiceRuntime::ServiceRuntime(const RuntimeOptions& options)
    : tls_(tlsFor(options)),
      accessLog_(accessLogFor(options)),
      database_(options.databasePath, options.readThreads, options.postgresWriters),
      keyStore_(keyStoreFor(options)),
      authenticator_(keyStore_ ? std::make_unique<auth::Authenticator>(*keyStore_) : nullptr),
      keyEndpoints_(keyStore_ ? std::make_unique<auth::KeyEndpoints>(
                                    *keyStore_,
                                    [this](const std::string& id) { authenticator_->created(id); })
                              : nullptr),
      service_(database_),
      reads_(options.readThreads, options.readNice),
      chain_(chainFor(options)),
      threads_(options.threads),
      server_(threads_, resolve(threads_.context(0), options.listen), *chain_,
              withinDescriptors(options.limits, database_.storage().descriptorsHeld()),
              accessLog_.get(), tls_.get()) {
  if (authenticator_) authenticator_->watchKeyIds();
}

std::unique_ptr<RequestChain> ServiceRuntime::chainFor(const RuntimeOptions& options) {
  auto chain = std::make_unique<RequestChain>(options.limits.answerBudgetBytes);
  serviceEndpoint_ =
      std::make_unique<ServiceEndpoint>(service_, reads_, chain->answers(), options.authRequired);
  chain->addPart(Part::Health, Scope::Admin, health_);
  ServiceMetrics& metrics = installMetricsRoute(
      *chain, {database_.storage().counters(), [this] { return server_.reading(); }});
  chain->addPart(Part::Service, Scope::Service, *serviceEndpoint_);
  // A path that is no route is the service's to refuse (404).
  chain->setFallback(Scope::Service, *serviceEndpoint_);
  if (accessLog_) {
    chain->addLayer([log = accessLog_.get()](Exchange& inner) {
      return std::make_unique<AccessLogLayer>(inner, *log);
    });
  }
  if (options.faultInjection) installFaultInjection(*chain);
  // Around the faults, so that no scripted answer reaches a page of another
  // site; within the explorer's capture, which shows what it refused.
  chain->addLayer([this, policy = HostPolicy(options.listen, options.allowedHosts,
                                                   !options.tlsCertificate.empty())](Exchange& inner) {
    return std::make_unique<BrowserGuard>(inner, policy, accessLog_.get());
  });
  for (const auto& part : options.parts) part(*chain);
  installMetricsLayer(*chain, metrics);
  // Last, so that it wraps every other layer: nothing sees a request first.
  if (authenticator_) {
    auth::installAuthentication(*chain, *authenticator_, *keyEndpoints_, accessLog_.get());
  }
  return chain;
}

// The threads use the members, so they must have ended before any member is destroyed; wait()
// without stop() could block for good.
ServiceRuntime::~ServiceRuntime() {
  stop();
  wait();
}

std::string ServiceRuntime::url() const {
  const tcp::endpoint endpoint = server_.endpoint();
  const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                      : endpoint.address().to_string();
  return (tls_ ? "https://" : "http://") + host + ":" + std::to_string(endpoint.port());
}

const AnswerBudget& ServiceRuntime::answers() const { return chain_->answers(); }

uint16_t ServiceRuntime::port() const { return server_.endpoint().port(); }

std::vector<auth::KeyRecord> ServiceRuntime::keys() const {
  if (!keyStore_) return {};
  return keyStore_->all();
}

void ServiceRuntime::start() {
  server_.start();
  threads_.start();
  trimmer_.start();
}

void ServiceRuntime::stopOnSignals() {
  signals_.emplace(threads_.context(0), SIGINT, SIGTERM);
  // Armed once, so the first signal stops the service. The cancel from stop() also ends up here,
  // as an error, and is ignored.
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  // Without TLS there is nothing to reload, and SIGHUP keeps the effect it had for the process.
  if (tls_) {
    hangups_.emplace(threads_.context(0), SIGHUP);
    reloadOnHangup();
  }
}

// One wait delivers one signal, so the handler arms the next itself, also after a failed reload,
// and a later SIGHUP can still succeed. An error, such as the cancel from stop(), ends the chain.
void ServiceRuntime::reloadOnHangup() {
  hangups_->async_wait([this](const boost::system::error_code& error, int) {
    if (error) return;
    const std::string failure = tls_->reload();
    if (failure.empty()) {
      std::cerr << "velatable-server: SIGHUP: new connections use the certificate read again"
                << std::endl;
    } else {
      std::cerr << "velatable-server: SIGHUP: keeping the certificate in use: " << failure
                << std::endl;
    }
    reloadOnHangup();
  });
}

void ServiceRuntime::stop() {
  if (signals_) {
    // Posted: a signal_set is not safe to touch from several threads.
    net::post(threads_.context(0), [this] {
      boost::system::error_code ignored;
      signals_->cancel(ignored);
      if (hangups_) hangups_->cancel(ignored);
    });
  }
  server_.stop();
  threads_.release();
  trimmer_.stop();
}

void ServiceRuntime::wait() { threads_.wait(); }

}  // namespace server
}  // namespace vela
