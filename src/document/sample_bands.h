// The band loop of the gray binary filters: every band opened on the calling
// thread (allocating only, so that a failure leaves the bitmap as it was),
// progress begun, then the bands run in groups of rows on the threads, each
// thread reading halos in turn before its first row and no band storing a row
// before every halo is read. O(bands) beyond the bands' own work.
#pragma once

#include <cstdint>

#include "document/row_groups.h"
#include "frame/band_halos.h"
#include "frame/band_states.h"
#include "frame/row_processor.h"

namespace qx {

// open(band, rows) -> status for each band of `groups`; run(band, first,
// last, GroupTicket &) -> status. Band has readHalo().
template <class Band, class Open, class Run>
int runSampleBands(RowProcessor *p, int32_t height, const RowGroups &groups, Open &&open, Run &&run) {
    BandStates<Band> states(groups.bands);
    if (!states) return RC_NO_MEMORY;
    for (int32_t k = 0; k < groups.bands; ++k)
        if (open(states[k], groupBandRows(height, groups.bands, groups.group, k)) != RC_SUCCESS)
            return RC_NO_MEMORY;
    const int r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;
    BandHalos halos(groups.bands);
    return runRowGroups([p] { return p->Progress.step(); }, height, groups,
                        [&](int32_t k, int32_t first, int32_t last, GroupTicket &ticket) {
                            halos.readAll(states);
                            return run(states[k], first, last, ticket);
                        });
}

}  // namespace qx
