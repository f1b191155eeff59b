/*
 * Builds the parenthesized inputs command text. SourcePiece and AuxPiece make fragments, and
 * InputsCommand joins them with the bandwidth.
 */
#include "InputsCommand.h"

std::string SourcePiece(const std::string& node, const InputSource& input)
{
    std::string piece = "(" + node + "(Source " + input.source + ")";
    if (input.source == "UserEntered")
        piece += "(UserVal " + input.userValue + ")";
    return piece + ")";
}

std::string AuxPiece(const AuxInputSetting& aux)
{
    std::string piece = "(" + aux.node;
    if (aux.withType)
        piece += "(Name " + aux.name + ")(Units " + aux.units + ")";
    // Slope and offset go in exactly as typed.
    return piece + "(A " + aux.slope + ")(B " + aux.offset + "))";
}

std::string InputsCommand(const InputSource& temperature, const InputSource& pressure,
                          const std::string& auxPieces, const std::string& bandwidth)
{
    // Inputs closes before Outputs opens. With measured sources, no aux pieces and bandwidth 10
    // this gives "(Inputs(Temperature(Source Measured))(Pressure(Source Measured)))(Outputs
    // (InputBW 10))".
    return "(Inputs" + SourcePiece("Temperature", temperature) + SourcePiece("Pressure", pressure) + auxPieces
           + ")(Outputs (InputBW " + bandwidth + "))";
}
