#pragma once

// The kind of instrument a connection talks to.
enum ModelKind : int
{
    ModelUnrecognised = 0,
    Model4420DS = 1,
    Model4410 = 2,
    Model4420A = 3,
    Model4410Disconnected = 4,
    Model4420DSDisconnected = 5,
    Model4420ADisconnected = 6
};
