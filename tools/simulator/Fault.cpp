#include "Fault.h"

#include "ToolOptions.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    static const std::pair<const char*, Fault> Names[] = {
        {"none", Fault::None},
        {"split-lines", Fault::SplitLines},
        {"silence", Fault::Silence},
        {"close", Fault::Close},
        {"error-replies", Fault::ErrorReplies},
        {"ack-false", Fault::AckFalse},
        {"report-syntax", Fault::ReportSyntax},
        {"report-other-id", Fault::ReportOtherId},
        {"foreign", Fault::Foreign},
        {"bad-diag", Fault::BadDiag},
        {"no-config", Fault::NoConfig},
        {"no-out", Fault::NoOut},
        {"error-once", Fault::ErrorOnce},
        {"no-ack", Fault::NoAck},
    };
    return FindNamed(Names, name);
}

const char* const ForeignText = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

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
