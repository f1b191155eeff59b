#pragma once

#include <string>

// Where the instrument takes its air temperature or pressure from; the user
// value is sent only with the source "UserEntered".
struct InputSource {
    std::string source; // "Measured", "UserEntered" or "Aux"
    std::string userValue;
};

// One auxiliary input as its editor shows it; withType adds its name and
// units.
struct AuxInputSetting {
    std::string node; // "Aux" to "Aux4"
    bool withType = false;
    std::string name;
    std::string units;
    std::string slope;
    std::string offset;
};

// "(Temperature(Source UserEntered)(UserVal 21.5))" and the like.
std::string SourcePiece(const std::string& node, const InputSource& input);

// "(Aux3(Name U)(Units m/s)(A 1)(B 0))", or "(Aux(A 1)(B 0))" without the type.
std::string AuxPiece(const AuxInputSetting& aux);

// The whole inputs command: the sources, the auxiliary pieces as given, and
// the input bandwidth of the outputs section.
std::string InputsCommand(const InputSource& temperature, const InputSource& pressure,
                          const std::string& auxPieces, const std::string& bandwidth);
