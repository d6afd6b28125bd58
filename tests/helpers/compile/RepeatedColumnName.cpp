// Compiled by the RowMappingRefusesARepeatedName test: as it stands it must
// compile; with VELA_REPEAT_NAME defined, "age" is listed twice and the
// compiler must refuse the class.
#include <cstdint>
#include <string>

#include "vela/RowMapping.h"

class PersonRow final : public vela::MappedRow<PersonRow> {
 public:
  std::u16string name;
  int64_t age = 0;
  int32_t years = 0;

  static constexpr auto columns() {
    return vela::columns(vela::column(u"name", &PersonRow::name), vela::column(u"age", &PersonRow::age),
#ifdef VELA_REPEAT_NAME
                         vela::column(u"age", &PersonRow::years));
#else
                         vela::column(u"years", &PersonRow::years));
#endif
  }
};

int main() {
  PersonRow row;
  return row.age == 0 ? 0 : 1;
}
