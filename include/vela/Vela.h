// Everything a host needs: the data model, the service operations and the
// helpers over them (typed row mapping, the dynamic row, the page loop).
#pragma once

#include "vela/Client.h"
#include "vela/DynamicRow.h"
#include "vela/RowMapping.h"
#include "vela/ScanFilter.h"
#include "vela/ScanPages.h"
#include "vela/TableColumn.h"
#include "vela/TableRow.h"
#include "vela/TableStore.h"
