/*
 * Turns a report kind into a short fixed text; a value outside the enumeration gets the plain
 * "report" instead of failing.
 */
#include "Sim/HidReport.h"

namespace sim {

const char* HidReportKindName(HidReportKind kind) {
    switch (kind) {
    case HidReportKind::FeatureOut:
        return "feature-out";
    case HidReportKind::FeatureIn:
        return "feature-in";
    case HidReportKind::Output:
        return "output";
    case HidReportKind::Input:
        return "input";
    case HidReportKind::InputReport:
        return "input-report";
    }
    return "report";
}

} // namespace sim
