// What a vela::Client holds: its options, read once, and one cpprestsdk
// client on its base address, shared by every call and every thread.
#pragma once

#include <cpprest/http_client.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "Pipeline.h"
#include "client/Operations.h"
#include "vela/Client.h"

namespace vela {

// A name that fills a placeholder of the path.
struct PathName {
  const char16_t* placeholder;
  const std::string& value;
};

struct Client::Impl {
  explicit Impl(ClientOptions options);

  // One request with its retries: the status and body text of the answer
  // that ended it, or why none came. Bodies get the owner where the
  // operation takes it. Never throws.
  struct Answer {
    int status = 0;
    std::string body;
    int attempts = 1;
    int retryAfter = 0;  // the answer's Retry-After in seconds; 0: none
  };
  // query: more of the query after the owner ("&after=..."), encoded.
  Result<Answer> exchange(const client::Operation& op, std::initializer_list<PathName> names,
                          pipeline::Members members, const std::u16string& query = {}) const;

  // A cpprestsdk client on the base address whose requests end after timeout.
  std::unique_ptr<web::http::client::http_client> connection(
      std::chrono::milliseconds timeout) const;

  ClientOptions options;
  std::u16string owner;
  // Set when the options are unusable; every call then fails with it.
  std::optional<Error> invalid;
  std::unique_ptr<web::http::client::http_client> http;
};

}  // namespace vela
