// The local table service (velatable-server) as a child process on a file
// database, for B6. Started with --listen 127.0.0.1:0; its first line on
// standard output says where it listens.
#pragma once

#include <sys/types.h>

#include <string>

namespace vela {
namespace bench {

class ServiceProcess {
 public:
  // Starts `program` on `databasePath`, its standard output into
  // `outputPath`; throws std::runtime_error when it does not say where it
  // listens within ten seconds.
  ServiceProcess(const std::string& program, const std::string& databasePath,
                 const std::string& outputPath);
  // Stops it (SIGTERM, then waits for it).
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& address() const { return address_; }
  // User plus system CPU seconds the service has used so far.
  double cpuSeconds() const;

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A new empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
}  // namespace vela
