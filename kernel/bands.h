// Row bands for the kernel's own operations (the rotation): the shared
// runner of common/qx_bands.h over the kernel's helper pool.
#pragma once

#include "qx_bands.h"

namespace qxk {
using qx::BandRows;
using qx::BandTicket;
using qx::bandCount;
using qx::bandRows;
using qx::bandsInTurn;
using qx::runBandsSplit;
using qx::runBandsWith;
}  // namespace qxk
