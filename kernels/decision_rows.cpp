// The reference forms of the decision's row kernels: the kernels of decision_lanes.h one
// sample at a time.
#include "kernels/decision_rows.h"

#include "kernels/decision_lanes.h"

namespace venthra {

const DecisionRowKernels kDecisionRowsReference = DecisionRowsOf<ScalarLanes>();

}  // namespace venthra
