/*
 * Keeps the table of fault names with their descriptions and the text the foreign fault sends. It
 * also rewrites flux report answers under the two report faults. Both report faults search only
 * from the first "(Fluxes(Report " onward, so anything before that marker is left as it is.
 */
#include "Fault.h"

const std::vector<NamedValue<Fault>>& FaultNames()
{
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid for the rest of the program.
    static const std::vector<NamedValue<Fault>> Names = {
        {"none", Fault::None, "plays the script as written, or acts as the analyzer should"},
        {"split-lines", Fault::SplitLines, "sends every line in two chunks, 100 ms apart"},
        {"silence", Fault::Silence,
         "reads and logs, but never sends, closes or resets; on a serial line with --fault-after, "
         "from that long after the acknowledgement"},
        {"close", Fault::Close, "closes the connection"},
        {"error-replies", Fault::ErrorReplies, "an analyzer answers commands with an error record, not \"(Ack\""},
        {"ack-false", Fault::AckFalse, "commands acknowledged with \"(Ack(Received FALSE))\""},
        {"report-syntax", Fault::ReportSyntax, "a report answer loses its first \":\""},
        {"report-other-id", Fault::ReportOtherId, "a report answer's requestId reads \"other_req\""},
        {"foreign", Fault::Foreign,
         "answers the first line with \"HTTP/1.1 400 Bad Request\" and closes; on a serial line sends that "
         "in place of ENQ and ends"},
        {"bad-diag", Fault::BadDiag,
         "records report every diagnostic bit bad: DiagVal keeps only the KV-4410 head bit 0x1000, "
         "DiagVal2 0, DiagBits 65535"},
        {"no-config", Fault::NoConfig, "on a serial line: no line after the ACK"},
        {"no-out", Fault::NoOut, "on a serial line: lines without \"(Out\" after the ACK"},
        {"error-once", Fault::ErrorOnce, "on a serial line: the first new configuration gets an error record"},
        {"no-ack", Fault::NoAck, "on a serial line: no new configuration is acknowledged"},
    };
    return Names;
}

const char* const ForeignText = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

std::string ApplyReportFault(Fault fault, std::string answer)
{
    const std::size_t report = answer.find("(Fluxes(Report ");
    if (report == std::string::npos)
        return answer;
    if (fault == Fault::ReportSyntax) {
        // Only the first colon at or after the marker is removed. For example, "(Fluxes(Report
        // {"a":1}))" becomes "(Fluxes(Report {"a"1}))".
        const std::size_t colon = answer.find(':', report);
        if (colon != std::string::npos)
            answer.erase(colon, 1);
    } else if (fault == Fault::ReportOtherId) {
        // Each of the two ids is replaced only at its first occurrence after the marker. A report
        // holding neither id is returned unchanged.
        for (const char* id : {"series_req", "windrose_req"}) {
            const std::size_t at = answer.find(id, report);
            if (at != std::string::npos)
                answer.replace(at, std::string(id).size(), "other_req");
        }
    }
    return answer;
}
