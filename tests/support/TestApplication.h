#pragma once

#include "Application.h"
#include "EventPump.h"

// The test program's widget application object, made on first use.
inline Application& TestApplication()
{
    return MakeTestApplication<Application>();
}
