/*
 * Turns the raw query of a partitions request into one checked page request. parsePartitionPage
 * first cuts the query at "&" and decodes the values it knows into their slots, refusing repeats
 * on the way. Only when all slots are filled does it choose between the largest form, the paged
 * form and nullopt, and have partitionName and pageLimit check the values.
 */
#include "service/PartitionPageQuery.h"

#include "protocol/Limits.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

std::string decodedParameter(std::string_view raw, const std::string& what) {
  std::optional<std::string> text = percentDecode(raw);
  if (!text) throw badRequest(what + " is not well percent-encoded: " + quoted(raw));
  return std::move(*text);
}

std::string partitionName(std::string text, const std::string& what) {
  if (!isValidUtf8(text)) throw badRequest(what + " is not valid UTF-8");
  // The limit counts bytes after decoding, so "%41" counts as one.
  if (text.size() > limits::kKeyBytes) {
    throw tooLarge(what + " is " + std::to_string(text.size()) + " bytes long; at most " +
                   std::to_string(limits::kKeyBytes));
  }
  return text;
}

// Leading zeros are dropped before the comparison. With a bound of 500, "007" gives 7, "0501" is
// too large, and "000" is a bad request because no digit other than zero is left.
int64_t pageLimit(const std::string& text, const char* name, int64_t bound) {
  const std::string most = std::to_string(bound);
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const std::size_t first = text.find_first_not_of('0');
  if (!digits || first == std::string::npos) {
    throw badRequest(std::string(name) + " must be a whole number from 1 to " + most + ": " +
                     quoted(text));
  }
  const std::string significant = text.substr(first);
  // Comparing the lengths first keeps long digit strings away from stoll, which throws when the
  // number does not fit.
  if (significant.size() > most.size() || std::stoll(significant) > bound) {
    throw tooLarge(std::string(name) + " is " + quoted(text) + "; at most " + most);
  }
  return std::stoll(significant);
}

}  // namespace

std::optional<PartitionPageRequest> parsePartitionPage(std::string_view query) {
  std::optional<std::string> after, prefix, limit, largest;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view parameter = query.substr(0, end);
    // After the last parameter end is the whole size, and the min keeps the step over "&" from
    // passing the end.
    query.remove_prefix(std::min(end + 1, query.size()));
    const std::size_t equals = parameter.find('=');
    // Names are decoded before they are compared, so "%6Cimit=5" sets the limit.
    const std::string name = decodedParameter(parameter.substr(0, equals), "a query parameter");
    std::optional<std::string>* slot = name == "after"    ? &after
                                       : name == "prefix" ? &prefix
                                       : name == "limit"    ? &limit
                                       : name == "largest"  ? &largest
                                                            : nullptr;
    // Skipped before its value is decoded, so a badly encoded value of an unknown parameter is not
    // refused here, though a badly encoded name is.
    if (!slot) continue;
    if (*slot) throw badRequest("the query holds more than one " + name);
    *slot = equals == std::string_view::npos ? std::string()
                                             : decodedParameter(parameter.substr(equals + 1), name);
  }
  if (largest) {
    // Presence counts, not content: "largest=5&prefix=" is refused too.
    if (after || prefix || limit) throw badRequest("largest takes no after, prefix or limit");
    return PartitionPageRequest{
        std::nullopt, "", pageLimit(*largest, "largest", limits::kMaxLargestPartitions), true};
  }
  // Likewise "after=" alone asks for a page, with an empty after and the default limit.
  if (!after && !prefix && !limit) return std::nullopt;
  PartitionPageRequest page;
  if (after) page.after = partitionName(std::move(*after), "after");
  if (prefix) page.prefix = partitionName(std::move(*prefix), "prefix");
  page.limit = limit ? pageLimit(*limit, "limit", limits::kMaxPartitionPage)
                     : limits::kDefaultPartitionPage;
  return page;
}

}  // namespace server
}  // namespace vela
