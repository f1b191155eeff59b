/*
 * Passes the page's texts to LinkHandshake::Serial, "19200" becoming 19200 and "2.5" becoming
 * 2.5f, and keeps a flag for a Cancel pressed before the handshake started.
 */
#include "SerialConnection.h"

#include <cstdlib>

SerialConnection::SerialConnection(LinkHandshake& handshake, std::function<void(LinkHandshake::Result)> ended)
    : handshake(handshake), ended(std::move(ended))
{
}

void SerialConnection::Connect(int comNumber, const std::string& baud, const std::string& rateHz)
{
    handshake.Serial(comNumber, std::atoi(baud.c_str()), std::strtof(rateHz.c_str(), nullptr),
                     [this](LinkHandshake::Result result) { ended(std::move(result)); });
    if (cancelRequested)
        handshake.Cancel(ConnectionSerial);
}

void SerialConnection::Cancel()
{
    cancelRequested = true;
    handshake.Cancel(ConnectionSerial);
}
