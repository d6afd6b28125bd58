#include "explorer/ExplorerEndpoints.h"

#include <boost/beast/http/field.hpp>

#include "explorer/Assets.h"
#include "explorer/ExplorerAnswers.h"
#include "http/HostPolicy.h"
#include "http/KeyFields.h"
#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"
#include "protocol/ResultCode.h"
#include "protocol/RouteTable.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

namespace http = boost::beast::http;

uint64_t afterOf(std::string_view target) {
  for (const QueryParameter& parameter : queryParameters(queryOf(target))) {
    if (parameter.name != "after") continue;
    uint64_t after = 0;
    for (char c : parameter.value) {
      if (c < '0' || c > '9') break;
      after = after * 10 + static_cast<uint64_t>(c - '0');
    }
    return after;
  }
  return 0;
}

// What the page must know of the service instead of repeating it.
std::string infoJson(bool faultInjection, bool auth) {
  JsonWriter writer;
  writer.beginObject().key("faultInjection").boolean(faultInjection);
  // The service asks for keys: the page asks for one instead of an owner.
  writer.key("auth").boolean(auth);
  writer.key("rowsPerBatch").integer(static_cast<int64_t>(limits::kRowsPerBatch));
  writer.key("maxPageSize").integer(limits::kMaxPageSize);
  writer.key("trafficEntries").integer(static_cast<int64_t>(TrafficLog::kCapacity));
  writer.key("operations").beginArray();
  for (const OperationEntry& op : operationTable()) writer.string(op.name);
  writer.string("admin").string("other").endArray();
  // Each operation's method and path pattern, and the result codes by name:
  // the page builds its requests and reads its answers from these.
  writer.key("routes").beginObject();
  for (const OperationEntry& op : operationTable()) {
    writer.key(op.name).beginObject().key("method").string(op.method);
    writer.key("path").string("/" + std::string(op.path));
    // A write the service answers once per request identity: the page sends
    // one with it, so that a request the browser sends again lands once.
    writer.key("identified").boolean(op.access == Access::Write).endObject();
  }
  writer.endObject().key("codes").beginObject();
  for (const ResultCodeName& code : kResultCodeNames) {
    writer.key(code.name).integer(static_cast<int64_t>(code.code));
  }
  writer.endObject();
  return writer.endObject().take();
}

HttpResponse assetAnswer(const HttpRequest& request, std::string_view name) {
  if (name.empty()) name = "index.html";
  const Asset* asset = findAsset(name);
  if (asset == nullptr) return explorerRefusal(request, 404, ResultCode::BadRequest, "no such path");
  HttpResponse response{http::status::ok, request.version()};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, std::string(asset->contentType));
  response.keep_alive(request.keep_alive());
  if (request.method() != http::verb::head) response.body() = std::string(asset->bytes);
  response.prepare_payload();
  secure(response);
  return response;
}

HttpResponse redirect(const HttpRequest& request) {
  HttpResponse response{http::status::permanent_redirect, request.version()};
  response.set(http::field::location, "/explorer/");
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  secure(response);
  return response;
}

}  // namespace

HttpResponse explorerAnswer(ExplorerState& state, const Route& route, const HttpRequest& request) {
  // The Host, and the Origin of a change when it has one, were checked for
  // every route (BrowserGuard); the explorer's changes must have one.
  const std::string_view method = toStd(request.method_string());
  if (isStateChanging(method)) {
    if (request.find(http::field::origin) == request.end()) {
      return explorerRefusal(
          request, 403, ResultCode::Forbidden,
          "the explorer takes changes only from its own page (same-origin Origin header)");
    }
  }
  const bool ours = route.row && route.row->part == Part::Explorer;
  if (ours && route.outcome == Route::Outcome::MethodNotAllowed) {
    HttpResponse response = explorerRefusal(request, 405, ResultCode::BadRequest,
                                            "the path takes " + route.allowed);
    response.set(http::field::allow, route.allowed);
    return response;
  }
  if (!ours || !route.matched()) {
    return explorerRefusal(request, 404, ResultCode::BadRequest, "no such path");
  }
  switch (route.row->operation) {
    case Operation::ExplorerRedirect:
      return redirect(request);
    case Operation::ExplorerAsset:
      return assetAnswer(request, route.names[0]);
    case Operation::ListTraffic: {
      // The page and its envelope's copy, while they are made.
      const AnswerBudget::Reservation room = state.answers.reserve(2 * TrafficLog::kPageBytes);
      if (!room) {
        return explorerRefusal(request, 503, ResultCode::TooLarge,
                               noAnswerRoomMessage(state.answers));
      }
      TrafficView view;
      view.after = afterOf(toStd(request.target()));
      // With keys, only a key reaches here (auth/AccessPolicy.cpp): an
      // owner key sees its owner's exchanges, an admin key, which names no
      // owner, all of them.
      const std::optional<std::string> keyOwner = keyOwnerOf(request);
      if (state.auth && keyOwner) view.onlyOwner = &*keyOwner;
      return explorerSuccess(request, state.traffic.listJson(view));
    }
    case Operation::ClearTraffic:
      state.traffic.clear();
      return explorerSuccess(request, "null");
    case Operation::ExplorerInfo:
      return explorerSuccess(request, infoJson(state.faultInjection, state.auth));
    default:
      break;
  }
  return explorerRefusal(request, 404, ResultCode::BadRequest, "no such path");
}

}  // namespace server
}  // namespace vela
