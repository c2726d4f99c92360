#pragma once
// The configuration-bit tables of the devices live in the device database;
// this header keeps the front end's name for them.

#include "LanguageToolShared/config_info.h"
