// Links against the installed library only: the public headers, the exported
// symbols and the host stand-in.
#include <vela/Vela.h>
#include <vela/host/ConfigManager.h>
#include <vela/host/ErrorInfoManager.h>

#include <cstdio>

int main() {
  // Nobody listens on port 1: the call fails cleanly and says why.
  vela::VelaConfigManager::getInstance().setTablestoreURL(u"http://127.0.0.1:1");
  const bool created = vela::HttpClient::TableStore::createNamespace(u"sales");
  const vela::LastError error =
      vela::VelaErrorInfoManager::getInstance().GetLastError(vela::currentThreadId());
  auto column = vela::ITableColumn::create(u"age", vela::Long, vela::ITableColumn::ValueAsString(int64_t{30}));
  std::printf("created=%d errorType=%d column=%s\n", created ? 1 : 0, static_cast<int>(error.type),
              column->getValue() == u"30" ? "ok" : "bad");
  return !created && error.type == vela::ErrorTypeStandardException ? 0 : 1;
}
