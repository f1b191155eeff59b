#pragma once

#include <string>
#include <vector>

#include "ToolOptions.h"

// Ways the simulated instrument misbehaves on its connections; FaultNames
// tells what each does.
enum class Fault {
    None,
    SplitLines,
    Silence,
    Close,
    ErrorReplies,
    AckFalse,
    ReportSyntax,
    ReportOtherId,
    Foreign,
    BadDiag,
    // On a serial line only:
    NoConfig,
    NoOut,
    ErrorOnce,
    NoAck,
};

// The names --fault takes, with what each does.
const std::vector<NamedValue<Fault>>& FaultNames();

// What the foreign fault answers: a web server's refusal.
extern const char* const ForeignText;

// An answer line as the fault changes it: the report faults act on a line
// holding "(Fluxes(Report "; any other fault or line is returned as it is.
std::string ApplyReportFault(Fault fault, std::string answer);
