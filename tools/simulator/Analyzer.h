#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class xnode;
class xtree;

// The state of one simulated analyzer: its node tree (built from the schema
// and filled with a plausible configuration), the answers it gives to
// received lines and the data records it streams on its Ethernet output.
class Analyzer {
public:
    // Model: "KV-4410", "KV-4410RS", "KV-4420A", "KV-4420RS" or "KV-4420DS".
    // Each of settings is a tree text applied over the initial configuration.
    // Throws std::runtime_error for another model or a schema it cannot read,
    // xmlError for a setting that is no tree text.
    Analyzer(const std::string& model, const std::string& version, const std::string& schemaText,
             const std::vector<std::string>& settings = {});
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    static bool IsKnownModel(const std::string& model);

    // JSON lines, one per flux report: a query "(Fluxes(Report ...))" whose
    // requestId=ID names a line's "requestId" is answered with
    // "(Fluxes(Report " + that line + "))"; a query no line names is not
    // answered.
    void SetFluxReports(std::vector<std::string> lines) { fluxReports = std::move(lines); }

    // Its network holds one flux computer, "GD-SIM" at 127.0.0.1 with version
    // 2.3.0, none chosen; choosing it ("(FluxDevices(Device GD-SIM))") brings
    // its status under Fluxes/Status/Glendor, choosing any other clears it.

    // What the analyzer sends back for one received line (without its LF),
    // as one line: each query group "(Path ?)" is answered with the node's
    // text, wrapped in its parents; the other groups are applied; the line
    // ends with "(Ack(Received TRUE))", or, when errorReply is set and the
    // line held a command, with an error record instead, or with
    // "(Ack(Received FALSE))" when refuse is set. "" when nothing was applied
    // or answered.
    std::string Answer(const std::string& line, bool errorReply, bool refuse = false);

    // The line a serial analyzer sends once woken: its software, outputs,
    // inputs, coefficients and calibration (and DS head), with LF.
    std::string ConfigurationLine() const;

    // The output whose items and rate the records follow: "ENet" (the
    // default) or "RS232".
    void UseOutput(const std::string& name) { output = name; }
    // The next "(Data ...)" record with LF, of the sample taken at that time:
    // the items the output has switched on. Ndx counts 300 a second as the
    // analyzer's does: it starts at 1 and rises by 300 / rate per record.
    // Date and Time are the sample's, in UTC, the time of day with its
    // milliseconds ("12:34:56:789"). DiagVal, DiagVal2 and DiagBits are
    // integers with every health bit good, or with every one bad when
    // badDiagnostics is set.
    std::string NextDataRecord(std::chrono::system_clock::time_point sampled, bool badDiagnostics = false);
    // While Outputs/WaveData is TRUE, each record is followed by a line
    // "(WaveData c0 ... c127)" of counts over the chopper's positions.
    static constexpr int WavePositions = 128;
    // The output's rate in Hz; 0 or less: no records.
    double DataRateHz() const;

private:
    std::string AnswerQuery(const std::string& group) const;
    std::string AnswerFluxReport(const std::string& group) const;
    std::string ItemValue(const std::string& name, int index, std::chrono::system_clock::time_point sampled,
                          bool badDiagnostics) const;
    std::string WaveDataLine() const;

    std::unique_ptr<xtree> tree;
    double ndx = 1.0;
    long long records = 0;
    std::string output = "ENet";
    std::vector<std::string> fluxReports;
};
