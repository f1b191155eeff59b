// datagen: writes a data file (or a ".qgx" archive of half-hour entries) in
// the analyzer, methane-analyzer or PC-log layout, for tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataGenerator.h"

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: datagen [options] OUTPUT\n"
                 "  --layout analyzer|ch4|pclog   record layout (analyzer)\n"
                 "  --rate 10|20                  records per second (10)\n"
                 "  --start SECONDS               UTC seconds of the first record\n"
                 "  --seconds N                   span of the records (60)\n"
                 "  --zone NAME                   \"Timezone:\" value; \"\" for none (UTC)\n"
                 "  --instrument NAME             instrument name (AB12-0345)\n"
                 "  --stat --bio                  add DATASTAT / DATABIO sections\n"
                 "  --crlf                        CR LF line ends\n"
                 "  --bad-chk N                   every N-th record gets a wrong CHK\n"
                 "  --nan-inf                     nan and inf texts in the first value column\n"
                 "  --nan-column                  the last value column reads nan throughout\n"
                 "  --gap AT LENGTH               no records from AT seconds for LENGTH seconds\n"
                 "  --backwards AT LENGTH         the clock steps back LENGTH seconds at AT\n"
                 "  --second-header               a second DATAH line halfway\n"
                 "  --overlong                    a 10 MiB line halfway\n"
                 "  --no-final-lf                 the last line has no line end\n"
                 "  --qgx                         write a zip archive of half-hour entries\n"
                 "  --single-header               archives: only the first entry has headers\n"
                 "  --diag-names A,B,...          the DIAG bit names, in bit order\n");
}

bool ReadNumber(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    DataGenerator::Options options;
    bool archive = false;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long long a = 0;
        long long b = 0;
        if (arg == "--layout" && hasValue) {
            const std::string layout = argv[++i];
            if (layout == "analyzer")
                options.layout = DataGenerator::Layout::Analyzer;
            else if (layout == "ch4")
                options.layout = DataGenerator::Layout::Methane;
            else if (layout == "pclog")
                options.layout = DataGenerator::Layout::PcLog;
            else {
                Usage();
                return 2;
            }
        } else if (arg == "--rate" && hasValue && ReadNumber(argv[++i], a) && (a == 10 || a == 20)) {
            options.rateHz = static_cast<int>(a);
        } else if (arg == "--start" && hasValue && ReadNumber(argv[++i], a)) {
            options.start = a;
        } else if (arg == "--seconds" && hasValue && ReadNumber(argv[++i], a) && a > 0) {
            options.seconds = a;
        } else if (arg == "--zone" && hasValue) {
            options.zone = argv[++i];
        } else if (arg == "--instrument" && hasValue) {
            options.instrument = argv[++i];
        } else if (arg == "--stat") {
            options.statSection = true;
        } else if (arg == "--bio") {
            options.bioSection = true;
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--bad-chk" && hasValue && ReadNumber(argv[++i], a) && a > 0) {
            options.badChecksumEvery = static_cast<int>(a);
        } else if (arg == "--nan-inf") {
            options.nanInf = true;
        } else if (arg == "--nan-column") {
            options.nanColumn = true;
        } else if (arg == "--gap" && i + 2 < argc && ReadNumber(argv[i + 1], a) && ReadNumber(argv[i + 2], b)) {
            options.gapAt = a;
            options.gapSeconds = b;
            i += 2;
        } else if (arg == "--backwards" && i + 2 < argc && ReadNumber(argv[i + 1], a) &&
                   ReadNumber(argv[i + 2], b)) {
            options.backwardsAt = a;
            options.backwardsSeconds = b;
            i += 2;
        } else if (arg == "--second-header") {
            options.secondHeader = true;
        } else if (arg == "--overlong") {
            options.overlongLine = true;
        } else if (arg == "--no-final-lf") {
            options.noFinalNewline = true;
        } else if (arg == "--qgx") {
            archive = true;
        } else if (arg == "--single-header") {
            options.entryHeaders = false;
        } else if (arg == "--diag-names" && hasValue) {
            options.diagBitNames.clear();
            std::string names = argv[++i];
            for (std::size_t comma; (comma = names.find(',')) != std::string::npos; names.erase(0, comma + 1))
                options.diagBitNames.push_back(names.substr(0, comma));
            options.diagBitNames.push_back(names);
        } else if (arg.rfind("--", 0) != 0 && output.empty()) {
            output = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (output.empty()) {
        Usage();
        return 2;
    }
    DataGenerator generator(options);
    const bool written = archive ? generator.WriteArchive(output) : generator.WriteFile(output);
    if (!written) {
        std::fprintf(stderr, "datagen: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
