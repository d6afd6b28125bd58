#include "CheckingRow.h"

#include "FuzzInput.h"

namespace vela {
namespace fuzz {

void CheckingRow::deserialize(ITableRowSerializeContext* context) {
  ++deserializeCalls;
  auto* bag = dynamic_cast<TableRowSerializeContext*>(context);
  require(bag != nullptr, "the row reader hands deserialize a TableRowSerializeContext");

  for (const std::shared_ptr<ITableColumn>& column : bag->getColumns()) {
    require(column != nullptr, "a bag never holds an empty column");
    const std::u16string text = column->getValue();
    seen.push_back({column->getColumnName(), column->getValueType(), text});
    // The row reader writes every typed text with ValueAsString, so the
    // matching ValueAs conversion must take it back without a failure and
    // give the same text again.
    switch (column->getValueType()) {
      case Long:
        require(ITableColumn::ValueAsString(ITableColumn::ValueAsLong(text)) == text,
                "a Long column's text survives ValueAsLong and ValueAsString");
        break;
      case Double:
        require(ITableColumn::ValueAsString(ITableColumn::ValueAsDouble(text)) == text,
                "a Double column's text survives ValueAsDouble and ValueAsString");
        break;
      case Bool:
        require(ITableColumn::ValueAsString(ITableColumn::ValueAsBool(text)) == text,
                "a Bool column's text is \"true\" or \"false\"");
        break;
      case String:
        break;
      default:
        broken("the row reader makes only String, Long, Double and Bool columns");
    }
  }

  deserializeMapped(*this, context);
}

}  // namespace fuzz
}  // namespace vela
