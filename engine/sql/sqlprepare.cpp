// Preparing a parsed query: opening its tables and binding its names.
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"

namespace korund {

void TDataQuery::Prepare() {
    switch (Kind) {
        case skStartTransaction:
        case skRollback:
        case skCommit:
        default: break;
    }
}

}  // namespace korund
