// Columns as the library makes them. Not exported.
#pragma once

#include <memory>
#include <string>

#include "vela/TableColumn.h"

namespace vela {
namespace model {

// What ITableColumn::create makes, taking over both texts: a reader that has
// just built the name pays no copy of it.
std::shared_ptr<ITableColumn> makeColumn(std::u16string&& name, TableValueType type,
                                         std::u16string&& value);

}  // namespace model
}  // namespace vela
