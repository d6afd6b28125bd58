// Sends one scan through the library's client, as a host application would,
// so that the browser test can compare the explorer's scan body with the
// library's.
//   library_scan URL OWNER NAMESPACE TABLE PARTITION FIELD MIN PAGE_SIZE
// The filter is FIELD >= MIN as a Long, page 0. Prints the rows read; exits
// 1 when the scan failed or found nothing, with the reason on standard error.
#include <cstdlib>
#include <iostream>
#include <string>

#include "vela/Client.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::cerr << "usage: library_scan URL OWNER NAMESPACE TABLE PARTITION FIELD MIN PAGE_SIZE\n";
    return 2;
  }
  vela::ClientOptions options;
  options.baseAddress = argv[1];
  options.owner = argv[2];
  const vela::Client client(options);

  const vela::Filter filter{vela::MustPassAll,
                            {{argv[6], vela::GreaterOrEqual, int64_t{std::atoll(argv[7])}}}};
  const vela::Result<vela::RowPage> page =
      client.scanPage(argv[3], argv[4], vela::Scan{argv[5], filter, 0, std::atoi(argv[8])});
  if (!page) {
    std::cerr << page.error().describe() << "\n";
    return 1;
  }
  std::cout << page->rows.size() << " rows\n";
  return page->rows.empty() ? 1 : 0;
}
