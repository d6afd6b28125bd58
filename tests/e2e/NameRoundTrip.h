// What the name tests share: a name as a test parameter, and one name used
// as namespace or table, partition, row key and field, read back exactly.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "vela/TableRow.h"

namespace vela {
namespace testing {

// A name to try, and the label that names its test.
struct NameCase {
  const char* label;
  std::u16string name;
};
void PrintTo(const NameCase& name, std::ostream* out);

// Creates namespace ns and table name in it, each seen by its exist call and
// the table list; stores the row name/name with the one String field
// name = name and reads it back: its keys and its only field are as sent.
// found gets the row read. Call it in ASSERT_NO_FATAL_FAILURE.
void storeAndReadByName(const std::u16string& ns, const std::u16string& name,
                        std::shared_ptr<ITableRow>& found);

}  // namespace testing
}  // namespace vela
