// addRows, updateRows, deleteRows. A batch is one unit: the first row that
// breaks a rule refuses the request and rolls back the rows before it. The
// stored field texts are made once, before the unit (or beside it, as its
// rows are read), so a retry does not make them again.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>

#include "domain/StoredFields.h"
#include "protocol/RequestBodies.h"
#include "protocol/RowBatchReader.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"

namespace vela {
namespace server {
namespace operations {
namespace {

std::string rowName(const RowWrite& row) {
  return "row " + quoted(row.partition) + "/" + quoted(row.rowKey);
}

// A parsed batch, its rows' fields already in stored form.
template <typename Request>
struct Batch {
  ServiceRequest request;
  Request parsed;
  std::vector<std::string> storedFields;

  // Rows whose fields are already in stored form, in stored.
  Batch(const ServiceRequest& r, Request p, std::vector<std::string> stored)
      : request(r), parsed(std::move(p)), storedFields(std::move(stored)) {}

  Batch(const ServiceRequest& r, Request p) : request(r), parsed(std::move(p)) {
    storedFields.reserve(parsed.rows.size());
    for (RowWrite& row : parsed.rows) {
      storedFields.push_back(encodeStoredFields(row.fields));
      row.fields.clear();
      row.fields.shrink_to_fit();
    }
  }

  // The rows as the storage takes them, referring into this batch.
  std::vector<BatchRow> rows() const {
    std::vector<BatchRow> out;
    out.reserve(parsed.rows.size());
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
      const RowWrite& row = parsed.rows[i];
      out.push_back({row.partition, row.rowKey, row.etag, row.force, storedFields[i]});
    }
    return out;
  }
};

// A batch read the quick way, each row's fields written straight into stored
// form; a body the quick reader declines is read by thorough (which finds the
// same rows or the refusal).
template <typename Request>
std::shared_ptr<const Batch<Request>> readBatch(const ServiceRequest& request,
                                                std::string_view body,
                                                std::string_view rowsMember,
                                                Request (*thorough)(std::string_view)) {
  constexpr bool kAddRows = std::is_same_v<Request, AddRowsRequest>;
  {
    QuickRowReader reader(body, rowsMember, kAddRows);
    if (reader.opened()) {
      Request parsed;
      parsed.owner = reader.top().owner;
      if constexpr (kAddRows) {
        if (reader.top().schemaVersion) {
          parsed.schemaVersion = static_cast<int32_t>(*reader.top().schemaVersion);
        }
      }
      parsed.rows.resize(reader.top().rowCount);
      std::vector<std::string> stored(parsed.rows.size());
      std::size_t i = 0;
      while (i < parsed.rows.size() && reader.next(parsed.rows[i], stored[i])) ++i;
      if (i == parsed.rows.size()) {
        return std::make_shared<const Batch<Request>>(request, std::move(parsed), std::move(stored));
      }
    }
  }
  return std::make_shared<const Batch<Request>>(request, thorough(body));
}

// The rows of one addRows unit, read on the request's thread and taken by
// the writer as they come. All rows stay here to the end, so a unit that
// runs again reads them from the first.
class RowFeed {
 public:
  explicit RowFeed(std::size_t count) : rows_(count), storedFields_(count) {}

  std::size_t size() const { return rows_.size(); }
  RowWrite& row(std::size_t i) { return rows_[i]; }
  const RowWrite& row(std::size_t i) const { return rows_[i]; }

  std::string& stored(std::size_t i) { return storedFields_[i]; }

  // Row i read: its fields into stored form (the parsed ones freed).
  void encode(std::size_t i) {
    storedFields_[i] = encodeStoredFields(rows_[i].fields);
    rows_[i].fields.clear();
    rows_[i].fields.shrink_to_fit();
  }

  // The rows before count are ready for the writer.
  void publish(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = count;
    if (waiting_) changed_.notify_one();
  }

  // No more rows come: all are ready, or failed says why the body is refused.
  void end(std::exception_ptr failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    failure_ = std::move(failed);
    if (!failure_) ready_ = rows_.size();
    changed_.notify_all();
  }

  // Waits until rows past from are ready and returns how many are; throws
  // the body's refusal.
  std::size_t readyBeyond(std::size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.wait(lock, [&] { return ready_ > from || ended_; });
    waiting_ = false;
    if (failure_) std::rethrow_exception(failure_);
    return ready_;
  }

  // When the unit failed otherwise: the body's refusal, which a body read
  // before the unit would have given first, once the reading has ended.
  void throwRefusal() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.wait(lock, [&] { return ended_; });
    waiting_ = false;
    if (failure_) std::rethrow_exception(failure_);
  }

  // Rows [from, to) as the storage takes them, referring into this feed.
  std::vector<BatchRow> rows(std::size_t from, std::size_t to) const {
    std::vector<BatchRow> out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const RowWrite& row = rows_[i];
      out.push_back({row.partition, row.rowKey, row.etag, row.force, storedFields_[i]});
    }
    return out;
  }

 private:
  std::vector<RowWrite> rows_;
  std::vector<std::string> storedFields_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t ready_ = 0;
  bool waiting_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
};

// Rows a slice: small enough that the writer starts soon, large enough that
// handing one over costs little beside its inserts.
constexpr std::size_t kSliceRows = 32;

// Reads the rows into feed on the calling thread. A row the quick reader
// declines sends the whole body to the thorough reader, which finds the
// same rows or the refusal.
void feedRows(QuickRowReader& reader, std::string_view body, RowFeed& feed) {
  try {
    std::size_t i = 0;
    for (; i < feed.size() && reader.next(feed.row(i), feed.stored(i)); ++i) {
      if ((i + 1) % kSliceRows == 0) feed.publish(i + 1);
    }
    if (i < feed.size()) {
      reader.release();
      AddRowsRequest whole = parseAddRowsThoroughly(body);
      if (whole.rows.size() != feed.size()) throw std::logic_error("the readers found other rows");
      for (; i < feed.size(); ++i) {
        feed.row(i) = std::move(whole.rows[i]);
        feed.encode(i);
      }
    }
    feed.end(nullptr);
  } catch (...) {
    feed.end(std::current_exception());
  }
}

}  // namespace

FedWrite addRowsAsRead(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto reader = std::make_shared<QuickRowReader>(body, "rows", true);
  if (!reader->opened()) return {addRows(request, body), {}};
  const BatchTop& top = reader->top();
  auto feed = std::make_shared<RowFeed>(top.rowCount);
  std::optional<int32_t> schemaVersion;
  if (top.schemaVersion) schemaVersion = static_cast<int32_t>(*top.schemaVersion);
  WriteWork work = [request, feed, owner = top.owner, schemaVersion](WriteTransaction& write) {
    try {
      const int64_t table =
          access::authorizedTable(write, request, {&owner, access::extraQueryOwner(request)});
      for (std::size_t at = 0; at < feed->size();) {
        const std::size_t ready = feed->readyBeyond(at);
        if (const auto refused = write.insertBatch(table, feed->rows(at, ready), schemaVersion)) {
          throw ServiceError(ResultCode::RowExists, rowName(feed->row(at + *refused)) + " exists");
        }
        at = ready;
      }
    } catch (...) {
      feed->throwRefusal();
      throw;
    }
  };
  // Ends the feed even if it is never called, so that the unit cannot wait
  // for rows that do not come.
  struct Ender {
    explicit Ender(std::shared_ptr<RowFeed> f) : feed(std::move(f)) {}
    Ender(const Ender&) = delete;
    Ender& operator=(const Ender&) = delete;
    ~Ender() { feed->end(std::make_exception_ptr(std::logic_error("the rows were not read"))); }
    std::shared_ptr<RowFeed> feed;
  };
  auto ender = std::make_shared<Ender>(feed);
  return {std::move(work), [reader, feed, body, ender] { feedRows(*reader, body, *feed); }};
}

WriteWork addRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto batch = readBatch<AddRowsRequest>(request, body, "rows", parseAddRowsThoroughly);
  return [batch](WriteTransaction& write) {
    const AddRowsRequest& parsed = batch->parsed;
    const int64_t table = access::authorizedTable(
        write, batch->request, {&parsed.owner, access::extraQueryOwner(batch->request)});
    if (const auto refused = write.insertBatch(table, batch->rows(), parsed.schemaVersion)) {
      throw ServiceError(ResultCode::RowExists, rowName(parsed.rows[*refused]) + " exists");
    }
  };
}

// The owner travels in the query and in the body; both must be the
// namespace's owner.
WriteWork updateRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::queryOwner(request);
  auto batch = readBatch<UpdateRowsRequest>(request, body, "condition", parseUpdateRows);
  return [batch](WriteTransaction& write) {
    const UpdateRowsRequest& parsed = batch->parsed;
    const int64_t table = access::authorizedTable(write, batch->request,
                                                  {&*batch->request.queryOwner, &parsed.owner});
    if (const auto refused = write.updateBatch(table, batch->rows())) {
      const RowWrite& row = parsed.rows[refused->index];
      if (refused->missing) throw ServiceError(ResultCode::RowNotFound, rowName(row) + " not found");
      throw ServiceError(
          ResultCode::EntityTagMismatch,
          rowName(row) + ": entity tag " + quoted(row.etag) + " is not the stored one");
    }
  };
}

// Keys that do not exist are passed over.
WriteWork deleteRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto parsed = std::make_shared<const RowKeysRequest>(parseRowKeys(body));
  return [request, parsed](WriteTransaction& write) {
    const int64_t table =
        access::authorizedTable(write, request, {&parsed->owner, access::extraQueryOwner(request)});
    write.removeBatch(table, parsed->partition, parsed->rowKeys);
  };
}

}  // namespace operations
}  // namespace server
}  // namespace vela
