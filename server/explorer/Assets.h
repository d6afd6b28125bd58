// The explorer's page, styles and scripts, compiled into the program from
// server/explorer/assets/ (the .cpp is generated at build time).
#pragma once

#include <string_view>

namespace vela {
namespace server {

struct Asset {
  std::string_view contentType;
  std::string_view bytes;
};

// The asset of that file name ("index.html", "js/grid.js"); nullptr when
// there is none.
const Asset* findAsset(std::string_view name);

}  // namespace server
}  // namespace vela
