// Every path the library sends, for both APIs: the thirteen operations and
// the service's tool extensions. Placeholders are filled by
// pipeline::expandPath, each name percent-encoded as one segment.
#pragma once

namespace vela {
namespace paths {

constexpr char16_t kNamespaceSegment[] = u"{namespace}";
constexpr char16_t kTableSegment[] = u"{table}";
constexpr char16_t kKeySegment[] = u"{key}";

constexpr char16_t kNamespace[] = u"/thirdtable/namespace/{namespace}";
constexpr char16_t kNamespaceExist[] = u"/thirdtable/namespace/{namespace}/exist";
constexpr char16_t kNamespaceTables[] = u"/thirdtable/namespace/{namespace}/tables";
constexpr char16_t kTable[] = u"/thirdtable/table/{namespace}/{table}";
constexpr char16_t kTableExist[] = u"/thirdtable/namespace/{namespace}/table/{table}";
constexpr char16_t kRowBatch[] = u"/thirdtable/table/{namespace}/{table}/row/batch";
constexpr char16_t kDataBatch[] = u"/thirdtable/table/{namespace}/{table}/data/batch";
constexpr char16_t kRow[] = u"/thirdtable/table/{namespace}/{table}/row";
constexpr char16_t kRowKeys[] = u"/thirdtable/table/{namespace}/{table}/rowkeys";
constexpr char16_t kData[] = u"/thirdtable/table/{namespace}/{table}/data";

// The tool extensions.
constexpr char16_t kToolNamespaces[] = u"/thirdtable/tools/namespaces";
constexpr char16_t kToolPartitions[] = u"/thirdtable/tools/table/{namespace}/{table}/partitions";
constexpr char16_t kToolCount[] = u"/thirdtable/tools/table/{namespace}/{table}/count";
constexpr char16_t kToolScan[] = u"/thirdtable/tools/table/{namespace}/{table}/scan";

// Key management, for an admin key.
constexpr char16_t kAdminKeys[] = u"/__admin/keys";
constexpr char16_t kOwnKey[] = u"/__auth/key";
constexpr char16_t kAdminKey[] = u"/__admin/keys/{key}";

}  // namespace paths
}  // namespace vela
