#pragma once

#include <optional>
#include <string>

// Ways the simulated instrument misbehaves on its connections.
enum class Fault {
    None,         // plays the script as written
    SplitLines,   // sends every scripted line in two chunks, 100 ms apart
    Silence,      // reads and logs, but never sends, closes or resets
    Close,        // closes the connection
    ErrorReplies, // an analyzer answers commands with an error record, not "(Ack"
    AckFalse,     // an analyzer acknowledges commands with "(Ack(Received FALSE))"
    ReportSyntax,  // a flux report answer holds a JSON syntax error (its first ":" is gone)
    ReportOtherId, // a flux report answer carries the requestId "other_req"
    Foreign,       // answers like a peer that is no analyzer (ForeignText), then closes
    BadDiag,       // records report every diagnostic bit bad
    // On a serial line only:
    NoConfig,  // reads the ACK, then sends no configuration line
    NoOut,     // answers the ACK with lines that hold no "(Out"
    ErrorOnce, // answers the first new configuration with an error record
    NoAck,     // never acknowledges a new configuration
};

// "none", "split-lines", "silence", "close", "error-replies", "ack-false", "report-syntax",
// "report-other-id", "foreign", "bad-diag", "no-config", "no-out", "error-once", "no-ack".
std::optional<Fault> ParseFault(const std::string& name);

// What the foreign fault answers: a web server's refusal.
extern const char* const ForeignText;

// An answer line as the fault changes it: the report faults act on a line
// holding "(Fluxes(Report "; any other fault or line is returned as it is.
std::string ApplyReportFault(Fault fault, std::string answer);
