// Links against the installed library only: the public headers (the helpers
// included), the exported symbols and the host stand-in.
#include <vela/Vela.h>
#include <vela/host/ConfigManager.h>
#include <vela/host/ErrorInfoManager.h>

#include <cstdio>

namespace store = vela::HttpClient::TableStore;

class PersonRow final : public vela::MappedRow<PersonRow> {
 public:
  std::u16string name;
  int64_t age = 0;

  static constexpr auto columns() {
    return vela::columns(vela::column(u"name", &PersonRow::name),
                         vela::column(u"age", &PersonRow::age));
  }
};

int main() {
  // Nobody listens on port 1: the call fails cleanly and says why.
  vela::VelaConfigManager::getInstance().setTablestoreURL(u"http://127.0.0.1:1");
  const bool created = store::createNamespace(u"sales");
  const vela::LastError error =
      vela::VelaErrorInfoManager::getInstance().GetLastError(vela::currentThreadId());
  auto column = vela::ITableColumn::create(u"age", vela::Long,
                                           vela::ITableColumn::ValueAsString(int64_t{30}));

  // The helpers: a mapped row through a bag, the dynamic row reading it, and
  // the page loop telling the same failure from an end.
  PersonRow person;
  person.age = 42;
  vela::TableRowSerializeContext bag;
  person.serialize(&bag);
  vela::DynamicRow dynamic;
  dynamic.deserialize(&bag);
  auto filter = vela::IRowScanFilter::create();
  const store::ScanSummary scan =
      store::forEachRow<PersonRow>(u"sales", u"orders", filter.get(), [](const PersonRow&) {});

  const bool helpersOk = dynamic.getLong(u"age") == 42 && scan.failed() && scan.calls == 1;
  std::printf("created=%d errorType=%d column=%s helpers=%s\n", created ? 1 : 0,
              static_cast<int>(error.type), column->getValue() == u"30" ? "ok" : "bad",
              helpersOk ? "ok" : "bad");
  return !created && error.type == vela::ErrorTypeStandardException && helpersOk ? 0 : 1;
}
