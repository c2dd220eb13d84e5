#pragma once
// The media command interface: one text command in, a status number and an optional text
// reply out. Numbers and entry points keep their Windows values and signatures, so a caller
// written against the original interface loads this library by name and works unchanged.

#include "platform/winapi/WinTypes.h"

#include <cstdint>

using MCIERROR = std::uint32_t;
using UINT = unsigned int;

// Entry points as a caller looks them up by name.
using MciSendStringAProc = MCIERROR (*)(const char* command, char* returnString, UINT returnLength,
                                        HWND callback);
using MciGetErrorStringAProc = BOOL (*)(MCIERROR error, char* text, UINT length);

#define TONEKIT_MCI_EXPORT extern "C" __attribute__((visibility("default")))

TONEKIT_MCI_EXPORT MCIERROR mciSendStringA(const char* command, char* returnString,
                                           UINT returnLength, HWND callback) noexcept;
TONEKIT_MCI_EXPORT BOOL mciGetErrorStringA(MCIERROR error, char* text, UINT length) noexcept;

// The error numbers this library answers with (Windows' values).
constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
constexpr MCIERROR MCIERR_MISSING_COMMAND_STRING = MCIERR_BASE + 11;
constexpr MCIERROR MCIERR_PARAM_OVERFLOW = MCIERR_BASE + 12;
constexpr MCIERROR MCIERR_BAD_INTEGER = MCIERR_BASE + 14;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
constexpr MCIERROR MCIERR_INTERNAL = MCIERR_BASE + 21;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = MCIERR_BASE + 33;
constexpr MCIERROR MCIERR_MISSING_DEVICE_NAME = MCIERR_BASE + 36;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37;
constexpr MCIERROR MCIERR_NO_CLOSING_QUOTE = MCIERR_BASE + 38;
constexpr MCIERROR MCIERR_DUPLICATE_FLAGS = MCIERR_BASE + 39;
constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;
constexpr MCIERROR MCIERR_WAVE_OUTPUTSUNSUITABLE = MCIERR_BASE + 70;
