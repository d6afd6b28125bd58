// Everything a host needs: the data model and the service operations.
#pragma once

#include "vela/ScanFilter.h"
#include "vela/TableColumn.h"
#include "vela/TableRow.h"
#include "vela/TableStore.h"
