/*
 * Formats a store report as text: one integrity line per problem or a single ok, then the layout
 * and the counts.
 */
#include "storage/StoreTools.h"

namespace vela {
namespace server {

std::string describe(const StoreReport& report) {
  std::string text;
  if (report.problems.empty()) {
    text += "integrity: ok\n";
  } else {
    for (const std::string& problem : report.problems) text += "integrity: " + problem + "\n";
  }
  text += "layout: " + std::to_string(report.layout);
  // With newestLayout 3, layout 0 and layout 4 get a remark; 1 to 3 get none, the range passed()
  // accepts.
  if (report.layout < 1) {
    text += " (not a velatable-server store)";
  } else if (report.layout > report.newestLayout) {
    text += " (newer than this server's " + std::to_string(report.newestLayout) + ")";
  }
  text += "\nnamespaces: " + std::to_string(report.namespaces) +
          "\ntables: " + std::to_string(report.tables) + "\nrows: " + std::to_string(report.rows) +
          "\n";
  return text;
}


}  // namespace server
}  // namespace vela
