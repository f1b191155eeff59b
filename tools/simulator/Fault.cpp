#include "Fault.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    if (name == "none")
        return Fault::None;
    if (name == "split-lines")
        return Fault::SplitLines;
    if (name == "silence")
        return Fault::Silence;
    if (name == "close")
        return Fault::Close;
    if (name == "error-replies")
        return Fault::ErrorReplies;
    if (name == "ack-false")
        return Fault::AckFalse;
    if (name == "report-syntax")
        return Fault::ReportSyntax;
    if (name == "report-other-id")
        return Fault::ReportOtherId;
    if (name == "no-config")
        return Fault::NoConfig;
    if (name == "no-out")
        return Fault::NoOut;
    if (name == "error-once")
        return Fault::ErrorOnce;
    if (name == "no-ack")
        return Fault::NoAck;
    return std::nullopt;
}

std::string ApplyReportFault(Fault fault, std::string answer)
{
    const std::size_t report = answer.find("(Fluxes(Report ");
    if (report == std::string::npos)
        return answer;
    if (fault == Fault::ReportSyntax) {
        const std::size_t colon = answer.find(':', report);
        if (colon != std::string::npos)
            answer.erase(colon, 1);
    } else if (fault == Fault::ReportOtherId) {
        for (const char* id : {"series_req", "windrose_req"}) {
            const std::size_t at = answer.find(id, report);
            if (at != std::string::npos)
                answer.replace(at, std::string(id).size(), "other_req");
        }
    }
    return answer;
}
